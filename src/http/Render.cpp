#include "http/Render.h"

#include <array>

namespace http {
namespace {

constexpr std::array<char, 4> kChannelLetters{'A', 'B', 'C', 'D'};

// A label value: backslash, double quote and line feed escaped.
std::string Label(const std::string& text) {
  std::string out;
  for (char c : text) {
    // One pass over the input, so a backslash added by an escape is not escaped again: a"b becomes
    // a\"b.
    if (c == '\\') out += "\\\\";
    else if (c == '"') out += "\\\"";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// A sample value as JSON writes it; Prometheus has NaN where JSON has null.
std::string Number(double value) {
  const std::string text = JsonNumber(value);
  return text == "null" ? "NaN" : text;
}

// A converter's labels on every series of its own: its ID and its name
// (a converter without a name is named by its ID, as the page heads it).
std::string ConverterLabels(const ServedConverter& c) {
  return "converter=\"" + Label(c.id) + "\",converter_name=\"" + Label(c.name.empty() ? IdaText(c.id) : c.name) + "\"";
}

std::string ChannelLabels(const ServedConverter& c, std::size_t ch) {
  return ConverterLabels(c) + ",channel=\"" + kChannelLetters[ch] + "\",channel_name=\"" + Label(c.channels[ch].name) +
         "\"";
}

// One metric family: its help, its type and a line per converter that has
// a value for it.
template <typename Line>
void Family(std::string& out, const Snapshot& s, const char* name, const char* type, const char* help, Line line) {
  out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
  // The callback gets emit and may call it as often as it likes; a converter for which it makes no
  // call leaves no row, though the HELP and TYPE lines stand. Labels x="1" with the value 0.5 add
  // the line name{x="1"} 0.5.
  for (const ServedConverter& c : s.converters) line(c, [&](const std::string& labels, double value) {
      out += std::string(name) + "{" + labels + "} " + Number(value) + "\n";
    });
}

// A converter's readings of this cycle, or none: a converter whose last
// reading was dropped has no value now, and its series go stale (a graph
// breaks there) rather than hold the last good value through the outage.
const Reading* Current(const ServedConverter& c) { return c.last && c.last->intact ? &*c.last : nullptr; }

// The latest reading of any converter: the net's last cycle.
const Reading* Latest(const Snapshot& s) {
  const Reading* latest = nullptr;
  for (const ServedConverter& c : s.converters) {
    if (c.last && (latest == nullptr || c.last->mono > latest->mono)) latest = &*c.last;
  }
  return latest;
}

std::string TimeOrNull(const std::optional<WallTime>& wall) { return wall ? JsonNumber(EpochSeconds(*wall)) : "null"; }

}  // namespace

double EpochSeconds(WallTime wall) {
  // To the millisecond, as the record writes it, by one division of whole
  // numbers: the double nearest the decimal, which reads as it.
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(wall.time_since_epoch()).count();
  return static_cast<double>(ms) / 1000.0;
}

std::string Metrics(const Snapshot& s) {
  const auto checks = [](const ServedConverter& c) { return c.last ? c.last->checks : Checks{}; };
  std::string out;
  out += "# HELP qm471_build_info The service's version.\n# TYPE qm471_build_info gauge\n";
  out += "qm471_build_info{version=\"" + Label(s.version) + "\"} 1\n";
  Family(out, s, "qm471_channel_volts", "gauge",
         "A channel's reading of the last cycle, in volts; none while the converter's readings are dropped.",
         [](const ServedConverter& c, auto emit) {
           if (const Reading* r = Current(c)) {
             for (std::size_t ch = 0; ch < kChannels; ++ch) emit(ChannelLabels(c, ch), r->volts[ch]);
           }
         });
  Family(out, s, "qm471_channel_value", "gauge",
         "A channel's reading of the last cycle in its unit (volts times its scale); none while the converter's "
         "readings are dropped.",
         [](const ServedConverter& c, auto emit) {
           if (const Reading* r = Current(c)) {
             for (std::size_t ch = 0; ch < kChannels; ++ch) {
               emit(ChannelLabels(c, ch) + ",unit=\"" + Label(c.channels[ch].unit) + "\"",
                    c.channels[ch].ValueOf(r->volts[ch]));
             }
           }
         });
  Family(out, s, "qm471_channel_counts", "gauge",
         "A channel's reading of the last cycle, in the converter's counts; none while its readings are dropped.",
         [](const ServedConverter& c, auto emit) {
           if (const Reading* r = Current(c)) {
             for (std::size_t ch = 0; ch < kChannels; ++ch) emit(ChannelLabels(c, ch), r->counts[ch]);
           }
         });
  Family(out, s, "qm471_converter_up", "gauge", "Whether the converter's last reading was intact (1) or dropped (0).",
         [](const ServedConverter& c, auto emit) {
           if (c.last) emit(ConverterLabels(c), c.last->intact ? 1 : 0);
         });
  Family(out, s, "qm471_readings_total", "counter", "Intact readings taken since the service started.",
         [&](const ServedConverter& c, auto emit) {
           emit(ConverterLabels(c), static_cast<double>(checks(c).intact));
         });
  Family(out, s, "qm471_faults_total", "counter",
         "Readings dropped since the service started, by reason (a reading that fails a check is never shown).",
         [&](const ServedConverter& c, auto emit) {
           // Each reason by name, and last those given none.
           auto line = [&](const DropReasonRow& row) {
             emit(ConverterLabels(c) + ",reason=\"" + row.label + "\"", static_cast<double>(checks(c).Dropped(row.reason)));
           };
           for (std::size_t i = 1; i < kDropReasons.size(); ++i) line(kDropReasons[i]);
           line(RowOf(DropReason::kNone));
         });
  Family(out, s, "qm471_crc_failures_total", "counter",
         "Result pages whose CRC16 was wrong, caught and dropped, since the service started.",
         [&](const ServedConverter& c, auto emit) {
           emit(ConverterLabels(c), static_cast<double>(checks(c).CrcFailures()));
         });
  Family(out, s, "qm471_read_back_mismatches_total", "counter",
         "Bytes, marks or settings that did not read back as written, caught, since the service started.",
         [&](const ServedConverter& c, auto emit) {
           emit(ConverterLabels(c), static_cast<double>(checks(c).readBackMismatches));
         });
  Family(out, s, "qm471_retries_total", "counter", "Set-up writes tried again since the service started.",
         [&](const ServedConverter& c, auto emit) {
           emit(ConverterLabels(c), static_cast<double>(checks(c).retries));
         });
  // The net's, once: every converter's last reading came from the same
  // cycle, the latest one taken.
  const Reading* latest = Latest(s);
  out += "# HELP qm471_cycle_duration_seconds How long the net's last cycle ran, adapter and bus.\n"
         "# TYPE qm471_cycle_duration_seconds gauge\n";
  if (latest != nullptr) {
    out += "qm471_cycle_duration_seconds " + Number(std::chrono::duration<double>(latest->cycle).count()) + "\n";
  }
  Family(out, s, "qm471_last_reading_timestamp_seconds", "gauge",
         "When the converter's last intact reading was taken, in seconds since the epoch.",
         [](const ServedConverter& c, auto emit) {
           if (c.lastIntact) emit(ConverterLabels(c), EpochSeconds(c.lastIntact->wall));
         });
  return out;
}

std::string TrendJson(double from, double to, const Trend::Envelope& e) {
  auto list = [](const auto& values) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) out += (i > 0 ? "," : "") + JsonNumber(values[i]);
    return out + "]";
  };
  auto channels = [&](const std::array<std::vector<float>, 4>& values) {
    std::string out = "[";
    for (std::size_t ch = 0; ch < 4; ++ch) out += (ch > 0 ? "," : "") + list(values[ch]);
    return out + "]";
  };
  return "{\"from\":" + JsonNumber(from) + ",\"to\":" + JsonNumber(to) + ",\"t\":" + list(e.t) + ",\"min\":" +
         channels(e.min) + ",\"max\":" + channels(e.max) + "}";
}

std::string StateJson(const Snapshot& s) {
  std::string out = "{\"version\":" + JsonString(s.version);
  const Reading* latest = Latest(s);
  out += ",\"net\":{\"time\":" + TimeOrNull(latest ? std::optional<WallTime>(latest->wall) : std::nullopt) +
         ",\"cycle\":" + (latest ? JsonNumber(std::chrono::duration<double>(latest->cycle).count()) : "null") + "}";
  out += ",\"broker\":" + (s.broker ? "{\"name\":" + JsonString(s.broker->name) + ",\"connected\":" +
                                           (s.broker->connected ? "true" : "false") + "}"
                                     : std::string("null"));
  // The size classes' bounds as the service reads with them, in volts.
  out += ",\"sizes\":{\"s_below\":" + JsonNumber(kStartBoundarySM * kHundredthsOfAVoltPerCount / 100.0) +
         ",\"l_above\":" + JsonNumber(kStartBoundaryML * kHundredthsOfAVoltPerCount / 100.0) + "}";
  out += ",\"converters\":[";
  for (std::size_t i = 0; i < s.converters.size(); ++i) {
    const ServedConverter& c = s.converters[i];
    if (i > 0) out += ",";
    out += "{\"id\":" + JsonString(c.id) + ",\"name\":" + JsonString(c.name);
    if (c.last) {
      out += ",\"time\":" + JsonNumber(EpochSeconds(c.last->wall)) + ",\"intact\":" + (c.last->intact ? "true" : "false") +
             ",\"problem\":" + JsonString(c.last->Headline());
    } else {
      out += ",\"time\":null,\"intact\":false,\"problem\":\"\"";
    }
    out += ",\"read\":" + TimeOrNull(c.lastIntact ? std::optional<WallTime>(c.lastIntact->wall) : std::nullopt) +
           ",\"since\":" + TimeOrNull(c.droppedSince);
    out += ",\"channels\":[";
    for (std::size_t ch = 0; ch < kChannels; ++ch) {
      const ChannelSetting& setting = c.channels[ch];
      if (ch > 0) out += ",";
      out += "{\"channel\":\"" + std::string(1, kChannelLetters[ch]) + "\",\"name\":" + JsonString(setting.name) +
             ",\"unit\":" + JsonString(setting.unit);
      if (c.lastIntact) {
        out += ",\"volts\":" + JsonNumber(c.lastIntact->volts[ch]) +
               ",\"value\":" + JsonNumber(setting.ValueOf(c.lastIntact->volts[ch])) + ",\"class\":\"" +
               std::string(1, c.lastIntact->classes[ch]) + "\"";
      } else {
        out += ",\"volts\":null,\"value\":null,\"class\":null";
      }
      out += "}";
    }
    out += "]}";
  }
  return out + "]}";
}

}  // namespace http
