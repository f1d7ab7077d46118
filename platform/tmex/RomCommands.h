#pragma once
// The 1-Wire's ROM function commands, which every device on a net answers
// after a reset: one home for the masters, the simulated devices and the
// emulators.

#include <cstdint>

namespace tmex {

inline constexpr uint8_t kReadRom = 0x33;
inline constexpr uint8_t kMatchRom = 0x55;
inline constexpr uint8_t kSkipRom = 0xCC;
// Sent at standard speed; the devices that take them go to overdrive.
inline constexpr uint8_t kOverdriveSkipRom = 0x3C;
inline constexpr uint8_t kOverdriveMatchRom = 0x69;
inline constexpr uint8_t kSearchRom = 0xF0;
inline constexpr uint8_t kConditionalSearch = 0xEC;  // Search ROM among the devices in alarm

}  // namespace tmex
