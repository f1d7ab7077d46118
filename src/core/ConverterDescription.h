#pragma once
// What a converter is to everything that shows it: its ID, its name, and
// each channel's name, unit and scale. The monitor holds one for each
// converter it reads; every output is given them once, in its order.

#include <array>
#include <string>

#include "core/ConverterId.h"

struct ChannelSetting {
  std::string name;         // "A" .. "D" unless named
  std::string unit = "V";
  double scale = 1.0;       // shown value = volts x scale

  // What a reading of `volts` shows on this channel: the one place a value
  // is worked out from volts.
  double ValueOf(double volts) const { return volts * scale; }
};
using ChannelSettings = std::array<ChannelSetting, 4>;

struct ConverterDescription {
  std::string id;    // the sixteen hex digits
  std::string name;  // a [converter] section's; empty for the one of QM471ini.txt
  ChannelSettings channels{{{"A"}, {"B"}, {"C"}, {"D"}}};

  // As the messages name it: "boiler (IDA:…)", or "IDA:…" without a name.
  std::string Named() const { return name.empty() ? IdaText(id) : name + " (" + IdaText(id) + ")"; }
};
