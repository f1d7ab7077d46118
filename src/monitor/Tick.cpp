#include "monitor/Tick.h"

#include "core/RangeError.h"

std::string BuildLogLine(const Reading& reading) {
  std::string line;
  for (int32_t value : reading.counts) line += std::to_string(value) + '\t';
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    if (ch > 0) line += '\t';
    CheckedByte(reading.counts[ch]);
    line += reading.classes[ch];
  }
  return line;
}

void ShowAndLog(const Reading& reading, MonitorView& view, ChangeLog& log) {
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    view.ShowReading(static_cast<int>(ch), std::to_string(reading.counts[ch]));
  }
  log.Take(reading);
  view.Wink();
}

void ShownAndLogged::Take(const Reading& reading) {
  try {
    ShowAndLog(reading, view_, log_);
  } catch (const RangeError& error) {
    ui_.ShowProblem(Problem::Error(Problem::Kind::kRangeError, error.what()));
  }
}
