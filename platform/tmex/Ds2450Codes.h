#pragma once
// The DS2450's memory functions and memory map, one home for the readings,
// the simulated converter and the test fakes.

#include <cstddef>
#include <cstdint>

namespace tmex::ds2450 {

inline constexpr uint8_t kFamily = 0x20;

// Memory function commands, after the device is selected.
inline constexpr uint8_t kReadMemory = 0xAA;
inline constexpr uint8_t kWriteMemory = 0x55;
inline constexpr uint8_t kConvert = 0x3C;

// The memory map: four pages of eight bytes.
inline constexpr std::size_t kMemorySize = 32;
inline constexpr uint8_t kResults = 0x00;      // page 0: each channel's result, low byte first
inline constexpr uint8_t kControl = 0x08;      // page 1: each channel's two control bytes
inline constexpr uint8_t kThresholds = 0x10;   // page 2: each channel's low and high alarm
inline constexpr uint8_t kCalibration = 0x18;  // page 3: the factory's, read-only
inline constexpr uint8_t kVccByte = 0x1C;      // 40h: powered from VCC
inline constexpr uint8_t kVccPowered = 0x40;

// A channel's second control byte: input range 5.12 V, alarm enables and
// flags, power-on reset.
inline constexpr uint8_t kIR = 0x01, kAEL = 0x04, kAEH = 0x08, kAFL = 0x10, kAFH = 0x20, kPOR = 0x80;

inline constexpr std::size_t ControlAddress(int channel) { return kControl + 2 * static_cast<std::size_t>(channel); }

}  // namespace tmex::ds2450
