#pragma once
// The service's word to systemd (sd_notify): READY=1 once the first reading
// or problem has happened, STATUS= with the last of them (with several
// converters, how many read and the first problem), WATCHDOG=1 from
// the tick at half the period WATCHDOG_USEC asks, so that a reading that
// never returns stops the pings and gets the service restarted.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <vector>

#include "core/ConverterDescription.h"
#include "core/Clock.h"
#include "monitor/Reading.h"

class SystemdNotifier final : public ReadingConsumer {
 public:
  // `converters`: what the monitor reads, in its order (none yet: the
  // first's channels unnamed).
  explicit SystemdNotifier(MonotonicClock& clock, std::vector<ConverterDescription> converters = {});

  void Take(const Reading& reading) override;
  // Described again (a reload): the names in the status from the next
  // reading.
  void SetConverters(std::vector<ConverterDescription> converters);
  // What the status adds while the net's cycles cannot keep their pace.
  void SetPace(std::function<std::string()> pace) { pace_ = std::move(pace); }
  // The service is ending.
  void Stopping();

  // The status line for a reading: each channel's name, scaled value and unit.
  static std::string ReadingStatus(const Reading& reading, const ConverterDescription& converter);
  // With several converters: how many of them the last cycle read, and the
  // first problem with the converter's name.
  std::string NetStatus(const Reading& reading);

 private:
  MonotonicClock& clock_;
  std::vector<ConverterDescription> converters_;
  std::chrono::nanoseconds pingEvery_{0};  // zero: no watchdog asked for
  std::optional<std::chrono::nanoseconds> lastPing_;
  bool ready_ = false;
  std::string status_;
  std::function<std::string()> pace_;
  // By the converters' place: the last reading's headline, empty if read;
  // none before a reading.
  std::vector<std::optional<std::string>> problems_;
};
