#pragma once
// The tick's own part of a reading in the window: show it, log what changed
// by at least the sensitivity, wink.

#include "core/Toolkit.h"
#include "monitor/ChangeLog.h"
#include "monitor/MonitorView.h"
#include "monitor/Reading.h"

// Shows the four counts the state holds (a reading without a session
// leaves the previous ones there), lets the log take the reading, winks.
// Throws RangeError (after the counts are shown, before the wink) when the
// log does.
void ShowAndLog(const Counts& shown, const Reading& reading, MonitorView& view, ChangeLog& log);

// The view and the log as the first of a monitor's consumers; a range
// error goes to the error report, and the tick goes on with the rest.
// `shown`: the state's counts.
class ShownAndLogged final : public ReadingConsumer {
 public:
  ShownAndLogged(const Counts& shown, MonitorView& view, ChangeLog& log, Toolkit& ui)
      : shown_(shown), view_(view), log_(log), ui_(ui) {}
  void Take(const Reading& reading) override;

 private:
  const Counts& shown_;
  MonitorView& view_;
  ChangeLog& log_;
  Toolkit& ui_;
};
