#pragma once
// The service's word to systemd (sd_notify): READY=1 once the first reading
// or problem has happened, STATUS= with the last of them, WATCHDOG=1 from
// the tick at half the period WATCHDOG_USEC asks, so that a reading that
// never returns stops the pings and gets the service restarted.

#include <chrono>
#include <optional>
#include <string>

#include "app/Settings.h"
#include "core/Clock.h"
#include "monitor/Monitor.h"

class SystemdNotifier final : public MonitorSink {
 public:
  SystemdNotifier(MonotonicClock& clock, const Settings& settings);

  void Ticked(const MonitorState& st, bool intact, const std::string& problem) override;
  // Read again (a reload): the names in the status from the next reading.
  void SetSettings(const Settings& settings) { settings_ = settings; }
  // The service is ending.
  void Stopping();

  // The status line for a reading: each channel's name, scaled value and unit.
  static std::string ReadingStatus(const std::array<int32_t, 4>& counts, const Settings& settings);

 private:
  MonotonicClock& clock_;
  Settings settings_;
  std::chrono::nanoseconds pingEvery_{0};  // zero: no watchdog asked for
  std::optional<std::chrono::nanoseconds> lastPing_;
  bool ready_ = false;
  std::string status_;
};
