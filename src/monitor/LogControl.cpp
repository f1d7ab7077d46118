/*
 * Switches logging on or off at a click of the Log button, keeping the state in MonitorState and
 * the sign of a first start in the view's caption.
 */
#include "monitor/LogControl.h"

void LogClick(MonitorState& st, MonitorView& view, RecordSink& record) {
  // The caption, not Logging, records whether the log has ever run.
  const bool first = view.LogCaption() == "Log";
  // Both branches below set another caption, which tells a later click from the first.
  if (first) {
    view.ClearLog();
    record.BeginRecord();
  }
  if (st.Logging) {
    view.AppendLog(kStopMarker);
    record.Record({LogRow::Event::kStop, {}, {}, {}});
    st.Logging = false;
    view.SetLogCaption("Resume Log");
  } else {
    if (!first) record.Record({LogRow::Event::kResume, {}, {}, {}});
    st.LastLogged = {1, 55, 200, 254};
    st.Logging = true;
    st.InFaultStretch = false;
    st.LastRowAt.reset();
    view.SetLogCaption("Stop Log");
  }
}
