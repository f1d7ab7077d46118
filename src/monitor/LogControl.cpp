#include "monitor/LogControl.h"

void LogClick(MonitorState& st, MonitorView& view) {
  // The caption, not Logging, records whether the log has ever run.
  if (view.LogCaption() == "Log") view.ClearLog();
  if (st.Logging) {
    view.AppendLog(kStopMarker);
    st.Logging = false;
    view.SetLogCaption("Resume Log");
  } else {
    st.LastLogged = {1, 55, 200, 254};
    st.Logging = true;
    view.SetLogCaption("Stop Log");
  }
}
