#pragma once
// The Log button: start (first time clearing the notes), stop with a marker
// line, resume.

#include "core/MonitorState.h"
#include "monitor/MonitorView.h"

inline constexpr const char* kStopMarker = "- - - Stopped here - - -";

void LogClick(MonitorState& st, MonitorView& view, RecordSink& record);
