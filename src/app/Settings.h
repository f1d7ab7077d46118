#pragma once
// The optional settings beside QM471ini.txt: qm471.conf, INI syntax (as
// Qt's QSettings reads it). Read once, by this reader, for both programs.
//
//   [port]
//   device=/dev/serial/by-id/usb-FTDI_...   the adapter's device, in place
//                                           of the port digit's
//   [channels]
//   A_name=Battery  A_unit=V  A_scale=3.0   (A to D) what shows readings
//                                           elsewhere calls the channel

#include <array>
#include <filesystem>
#include <string>

#include "core/MonitorState.h"
#include "core/Toolkit.h"

inline constexpr const char* kSettingsFileName = "qm471.conf";

struct ChannelSetting {
  std::string name;         // "A" .. "D" unless named
  std::string unit = "V";
  double scale = 1.0;       // shown value = volts x scale
};

struct Settings {
  std::string device;  // empty: the port digit's device
  std::array<ChannelSetting, 4> channels{{{"A"}, {"B"}, {"C"}, {"D"}}};
};

// Reads `file` into `settings`. A missing file leaves the defaults and is
// no refusal. False, with a message that names the file, the line and the
// key, for anything it does not know or cannot take; `settings` is then
// left at its defaults.
bool ReadSettings(const std::filesystem::path& file, Settings& settings, std::string& refusal);

namespace tmex {
class Driver;
}

// Reads `file` and points the configured port at its device. A refusal is
// shown, asks to end the program and gives false. `settings`, when given,
// receives what was read.
bool TakeSettings(const std::filesystem::path& file, tmex::Driver& driver, MonitorState& st,
                  Toolkit& ui, Settings* settings = nullptr);
