#pragma once
// The two DS2482 bridges the tests run on /dev/i2c-1: a -100, and a -800
// with the converter on channel 5.

#include <string>

#include "common/Options.h"

inline constexpr int kConverterChannel800 = 5;

// The bridge a rig name stands for: "DS2482-100" or "DS2482-800".
inline emulator::Options BridgeOptions(const std::string& adapter, emulator::Options options) {
  if (adapter == "DS2482-800") {
    options.bridge.channels = 8;
    options.bridge.channel = kConverterChannel800;
  }
  return options;
}

// "DS2482-100" as a test's name can have it.
inline std::string TestName(std::string adapter) {
  for (char& c : adapter) {
    if (c == '-') c = '_';
  }
  return adapter;
}
