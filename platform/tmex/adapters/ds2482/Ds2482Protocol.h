#pragma once
// The DS2482-100/-800's I2C commands and registers as the chip defines
// them: one home for the master (Ds2482Master) and the emulator that stands
// in for the chip.

#include <array>
#include <cstdint>

namespace tmex::ds2482 {

// 7-bit addresses: 0011 A2 A1 A0 (the -100 has no A2 pin: 18h-1Bh).
inline constexpr uint8_t kFirstAddress = 0x18, kLastAddress = 0x1F;
inline constexpr int kChannels800 = 8;

// Commands (the first byte of a write; some take one parameter byte).
inline constexpr uint8_t kDeviceReset = 0xF0, kSetReadPointer = 0xE1, kWriteConfig = 0xD2,
                         kChannelSelect = 0xC3, kOneWireReset = 0xB4, kSingleBit = 0x87,
                         kWriteByte = 0xA5, kReadByte = 0x96, kTriplet = 0x78;
// Registers, as the read pointer names them.
inline constexpr uint8_t kStatusRegister = 0xF0, kDataRegister = 0xE1, kConfigRegister = 0xC3,
                         kChannelRegister = 0xD2;

// Status register bits.
inline constexpr uint8_t kBusy = 0x01, kPresencePulse = 0x02, kShort = 0x04, kLineLevel = 0x08,
                         kDeviceWasReset = 0x10, kSingleBitResult = 0x20, kTripletSecondBit = 0x40,
                         kBranchDirection = 0x80;
// Configuration bits (the lower nibble; the upper one is sent as its ones'
// complement).
inline constexpr uint8_t kActivePullUp = 0x01, kOverdriveSpeed = 0x08;  // APU, 1WS
constexpr uint8_t ConfigByte(uint8_t bits) { return static_cast<uint8_t>(((~bits & 0x0F) << 4) | (bits & 0x0F)); }

// Channel select (-800): the code sent for each channel, and what the
// channel register reads back once it is taken.
inline constexpr std::array<uint8_t, kChannels800> kChannelCodes{0xF0, 0xE1, 0xD2, 0xC3, 0xB4, 0xA5, 0x96, 0x87};
inline constexpr std::array<uint8_t, kChannels800> kChannelReadBack{0xB8, 0xB1, 0xAA, 0xA3, 0x9C, 0x95, 0x8E, 0x87};

}  // namespace tmex::ds2482
