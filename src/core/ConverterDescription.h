#pragma once
// What a converter is to everything that shows it: its ID, its name, and
// each channel's name, unit and scale. The monitor holds one for each
// converter it reads; every output is given them once, in its order.

#include <array>
#include <cmath>
#include <string>

#include "core/ConverterId.h"

struct ChannelSetting {
  std::string name;         // "A" .. "D" unless named
  std::string unit = "V";
  double scale = 1.0;       // shown value = volts x scale

  // What a reading of `volts` shows on this channel: the one place a value
  // is worked out from volts. Rounded to the decimals a step of the volts
  // (`voltDecimals`, 2 for 20 mV) times the scale can have, so that every
  // output writes 3.3 V x 3 as 9.9 and not 9.899999999999999.
  double ValueOf(double volts, int voltDecimals = 2) const {
    const double value = volts * scale;
    const int decimals = ScaleDecimals() + voltDecimals;
    if (decimals > 15 || !std::isfinite(value)) return value;
    const double power = std::pow(10.0, decimals);
    return std::round(value * power) / power;
  }
  // The decimals the scale is written with (3.0: 0, 19.5: 1), at most 16.
  int ScaleDecimals() const {
    int decimals = 0;
    for (double power = 1; decimals < 16 && std::round(scale * power) / power != scale; power *= 10) ++decimals;
    return decimals;
  }
};
using ChannelSettings = std::array<ChannelSetting, 4>;

struct ConverterDescription {
  std::string id;    // the sixteen hex digits
  std::string name;  // a [converter] section's; empty for the one of QM471ini.txt
  ChannelSettings channels{{{"A"}, {"B"}, {"C"}, {"D"}}};

  // As the messages name it: "boiler (IDA:…)", or "IDA:…" without a name.
  std::string Named() const { return name.empty() ? IdaText(id) : name + " (" + IdaText(id) + ")"; }
};
