#pragma once
// What the HTTP server says of the readings, worked out from a snapshot the
// service's thread hands over: Prometheus's text format and the page's JSON.
// Pure functions of the snapshot, so that the server's threads never touch
// the monitor.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "core/Json.h"
#include "http/Trend.h"
#include "monitor/Reading.h"

namespace http {

// One converter as served: what it is and its last reading, which carries
// its counts since the service started.
struct ServedConverter : ConverterDescription {
  std::optional<Reading> last;        // intact or not
  std::optional<Reading> lastIntact;  // whose volts are served
  std::optional<WallTime> droppedSince;  // the first dropped reading of the stretch it is in
};

// The MQTT broker as the service's publisher finds it; none without [mqtt].
struct BrokerState {
  std::string name;  // mqtt://host:port
  bool connected = false;
};

struct Snapshot {
  std::vector<ServedConverter> converters;
  std::string version;
  std::optional<BrokerState> broker;
};

// Prometheus's text exposition format 0.0.4.
std::string Metrics(const Snapshot& snapshot);
// {"version":…,"net":{"time","cycle"},"broker":{"name","connected"}|null,
//  "sizes":{"s_below","l_above"},"converters":[{"id":…,"name":…,"time":…,
//  "intact":…,"problem":…,"read":…,"since":…,
//  "channels":[{"name","unit","volts","value","class"}…]}…]}: "read" the
// last intact reading's time, "since" when its readings began to be dropped.
std::string StateJson(const Snapshot& snapshot);

// {"from":…,"to":…,"t":[…],"min":[[A…],[B…],[C…],[D…]],"max":[…]}
std::string TrendJson(double from, double to, const Trend::Envelope& envelope);

// The seconds since the epoch of a reading's wall time.
double EpochSeconds(WallTime wall);

}  // namespace http
