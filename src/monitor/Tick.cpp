/*
 * Puts the state's counts in the view, then logs the reading, containing range errors.
 */
#include "monitor/Tick.h"

#include "core/RangeError.h"

void ShowAndLog(const Counts& shown, const Reading& reading, MonitorView& view, ChangeLog& log) {
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    view.ShowReading(static_cast<int>(ch), std::to_string(shown[ch]));
  }
  log.Take(reading);
  view.Wink();
}

void ShownAndLogged::Take(const Reading& reading) {
  try {
    // shown_ is a reference, so the state must be updated before this call.
    ShowAndLog(shown_, reading, view_, log_);
  } catch (const RangeError& error) {
    // Other exception types still reach the caller.
    ui_.ShowProblem(Problem::Error(Problem::Kind::kRangeError, error.what()));
  }
}
