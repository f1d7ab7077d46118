/*
 * Turns each reading into at most one sd_notify datagram. Take gathers the readiness, status and
 * watchdog lines in one string and sends it only if something is in it. The status comes from
 * ReadingStatus for one converter and from NetStatus, which remembers outcomes between calls, for
 * several. Pings are sent from Take alone, so they stop when readings stop.
 */
#include "daemon/Notifier.h"

#include <systemd/sd-daemon.h>

#include <cstdio>

#include "core/ConverterId.h"
#include "daemon/JournalToolkit.h"

SystemdNotifier::SystemdNotifier(MonotonicClock& clock, std::vector<ConverterDescription> converters) : clock_(clock) {
  SetConverters(std::move(converters));
  uint64_t usec = 0;
  // Above 0 only when the watchdog is meant for this process; otherwise pingEvery_ stays zero and
  // Take never pings.
  if (sd_watchdog_enabled(0, &usec) > 0 && usec > 0) {
    pingEvery_ = std::chrono::microseconds(usec / 2);
  }
}

void SystemdNotifier::SetConverters(std::vector<ConverterDescription> converters) {
  converters_ = std::move(converters);
  // At least one entry, since Take calls front() on the list.
  if (converters_.empty()) converters_.emplace_back();
  problems_.resize(converters_.size());
}

std::string SystemdNotifier::ReadingStatus(const Reading& reading, const ConverterDescription& converter) {
  std::string status;
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    const ChannelSetting& channel = converter.channels[ch];
    char value[48];
    std::snprintf(value, sizeof value, "%.2f", channel.ValueOf(reading.volts[ch]));
    if (ch > 0) status += ", ";
    status += channel.name + " " + value + (channel.unit.empty() ? "" : " " + channel.unit);
  }
  return status;
}

std::string SystemdNotifier::NetStatus(const Reading& reading) {
  if (reading.place < problems_.size()) problems_[reading.place] = reading.intact ? std::string() : reading.Headline();
  const std::size_t all = converters_.size();
  std::size_t read = 0;
  std::string first;  // the first converter's problem in the file's order, or the first's own
  for (std::size_t i = 0; i < all; ++i) {
    // Not reported yet: neither read nor a problem. With three converters, one read, one failed
    // and one still unheard, the status begins "3 converters, 1 read; ".
    if (!problems_[i]) continue;
    if (problems_[i]->empty()) ++read;
    else if (first.empty()) first = (converters_[i].name.empty() ? IdaText(converters_[i].id) : converters_[i].name) + ": Problem: " + *problems_[i];
  }
  std::string status = std::to_string(all) + " converters, " + (read == all ? "all" : std::to_string(read)) + " read";
  return first.empty() ? status : status + "; " + first;
}

void SystemdNotifier::Take(const Reading& reading) {
  std::string message;
  if (!ready_) {
    message += "READY=1\n";
    ready_ = true;
  }
  // A status is one line of the protocol: nothing in a problem's text may
  // start another.
  std::string status;
  if (converters_.size() > 1) status = NetStatus(reading);
  else status = reading.intact ? ReadingStatus(reading, converters_.front()) : "Problem: " + reading.Headline();
  if (pace_) {
    if (const std::string pace = pace_(); !pace.empty()) status += "; " + pace;
  }
  status = JournalToolkit::OneLine(status);
  // An unchanged status is not sent again.
  if (status != status_) {
    message += "STATUS=" + status + "\n";
    status_ = status;
  }
  const auto now = clock_.Now();
  // The first call pings at once. With a 10 s watchdog and readings every 300 ms, the next ping
  // goes at 5.1 s, the first reading past 5 s.
  if (pingEvery_.count() > 0 && (!lastPing_ || now - *lastPing_ >= pingEvery_)) {
    message += "WATCHDOG=1\n";
    lastPing_ = now;
  }
  if (!message.empty()) sd_notify(0, message.c_str());
}

void SystemdNotifier::Stopping() { sd_notify(0, "STOPPING=1\nSTATUS=Stopping\n"); }
