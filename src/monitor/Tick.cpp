#include "monitor/Tick.h"

#include <cstdlib>

#include "core/RangeError.h"

char SizeClass(const MonitorState& st, uint8_t value) {
  char cls = 'M';
  if (value < st.BoundarySM) cls = 'S';
  if (value > st.BoundaryML) cls = 'L';
  return cls;
}

bool LogLineDue(const MonitorState& st) {
  for (std::size_t ch = 0; ch < st.AdcValue.size(); ++ch) {
    // 64-bit so that a driver code near INT32_MIN cannot overflow.
    const int64_t diff = int64_t{st.AdcValue[ch]} - st.LastLogged[ch];
    if (std::llabs(diff) >= st.Sensitivity) return true;
  }
  return false;
}

std::string BuildLogLine(const MonitorState& st) {
  std::string line;
  for (int32_t value : st.AdcValue) line += std::to_string(value) + '\t';
  for (std::size_t ch = 0; ch < st.AdcValue.size(); ++ch) {
    if (ch > 0) line += '\t';
    line += SizeClass(st, CheckedByte(st.AdcValue[ch]));
  }
  return line;
}

void ShowAndLog(MonitorState& st, MonitorView& view, RecordSink& record, bool intact,
                const std::string& why, std::chrono::nanoseconds now) {
  for (std::size_t ch = 0; ch < st.AdcValue.size(); ++ch) {
    view.ShowReading(static_cast<int>(ch), std::to_string(st.AdcValue[ch]));
  }
  if (!st.LastRowAt) st.LastRowAt = now;  // the log's start counts as a row
  const bool endsFault = intact && st.InFaultStretch;
  if (intact) st.InFaultStretch = false;
  auto recordReading = [&](LogRow::Event event) {
    LogRow row{event, st.AdcValue, {}, {}};
    for (std::size_t ch = 0; ch < st.AdcValue.size(); ++ch) row.classes[ch] = SizeClass(st, CheckedByte(st.AdcValue[ch]));
    record.Record(row);
    st.LastRowAt = now;
  };
  if (!intact && st.Logging && !st.InFaultStretch) {
    LogRow row{LogRow::Event::kFault, {}, {}, record.FirstProblem()};
    if (row.note.empty()) row.note = why;
    record.Record(row);
    st.InFaultStretch = true;
    st.LastRowAt = now;
  }
  if (intact && st.Logging) {
    if (LogLineDue(st)) {
      const std::string line = BuildLogLine(st);
      for (std::size_t ch = 0; ch < st.AdcValue.size(); ++ch) st.LastLogged[ch] = CheckedByte(st.AdcValue[ch]);
      view.AppendLog(line);
      recordReading(LogRow::Event::kReading);
    } else if (endsFault || now - *st.LastRowAt >= kQuietRowAfter) {
      recordReading(LogRow::Event::kUnchanged);
    }
  }
  view.Wink();
}
