#pragma once
// The program's one record of the converter's and the log's settings and
// results. The monitor of each front end owns exactly one, zero-filled at
// creation; the routines of the link, the converter and the log work on it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kStateBufferSize = 15362;
inline constexpr std::size_t kErrTextCapacity = 255;
// The settings at start: the window's bars start there, the service keeps them.
inline constexpr uint8_t kStartSensitivity = 5;
inline constexpr uint8_t kStartBoundarySM = 100;
inline constexpr uint8_t kStartBoundaryML = 220;

struct MonitorState {
  std::array<int32_t, 4> AdcValue{};   // A, B, C, D; zeros when a reading did not arrive intact
  std::string ChipIdText;              // the sixteen hex digits of line 4
  int16_t PortNum = 0;
  int16_t PortType = 0;
  int16_t LastResult = 0;
  int32_t SessionHandle = 0;
  // Belongs to the driver, whose stand-in uses only its first bytes; its
  // size is the driver's own interface.
  std::array<uint8_t, kStateBufferSize> StateBuffer{};
  std::array<int16_t, 8> RomWords{};
  std::array<uint8_t, 8> ChipRom{};    // byte 0 = family code, byte 7 = CRC
  uint8_t RetryCount = 0;
  uint8_t Sensitivity = 0;
  uint8_t BoundarySM = 0;
  uint8_t BoundaryML = 0;
  std::array<uint8_t, 4> LastLogged{};
  bool IniOk = false;
  bool Logging = false;
  std::string ErrText;                 // at most kErrTextCapacity characters
  int32_t ErrCode = 0;
  // The converter holds the set-up's settings as far as the program knows;
  // false sends the next reading that finds it through the set-up again.
  bool ConverterSetUp = false;
};
