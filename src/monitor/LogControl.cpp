#include "monitor/LogControl.h"

void LogClick(MonitorState& st, MonitorView& view) {
  // The caption, not Logging, records whether the log has ever run.
  const bool first = view.LogCaption() == "Log";
  if (first) {
    view.ClearLog();
    view.BeginRecord();
  }
  if (st.Logging) {
    view.AppendLog(kStopMarker);
    view.Record({LogRow::Event::kStop, {}, {}, {}});
    st.Logging = false;
    view.SetLogCaption("Resume Log");
  } else {
    if (!first) view.Record({LogRow::Event::kResume, {}, {}, {}});
    st.LastLogged = {1, 55, 200, 254};
    st.Logging = true;
    st.InFaultStretch = false;
    view.SetLogCaption("Stop Log");
  }
}
