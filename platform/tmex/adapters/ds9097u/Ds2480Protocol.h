#pragma once
// The DS2480B's codes, shared by the driver's master and the emulator: its
// mode switches, the commands this program sends, the reset reply and the
// line rates.

#include <array>
#include <cstdint>

namespace tmex::ds2480 {

// Between modes: data mode sends bytes to the 1-Wire; kCommandMode in data
// mode goes back, and sent twice it is a data byte of that value.
inline constexpr uint8_t kDataMode = 0xE1;
inline constexpr uint8_t kCommandMode = 0xE3;

// Commands, at regular speed.
inline constexpr uint8_t kReset = 0xC1;  // also the timing byte after a BREAK
inline constexpr uint8_t kBitZero = 0x81;
inline constexpr uint8_t kBitOne = 0x91;
inline constexpr uint8_t kAcceleratorOn = 0xB1;
inline constexpr uint8_t kAcceleratorOff = 0xA1;
inline constexpr uint8_t kReadBaud = 0x0F;  // reads the baud rate parameter
// The speed bits (SS) of a reset, a single bit or the accelerator: 00
// regular, 10 overdrive; data mode goes at the last one's speed.
inline constexpr uint8_t kSpeedMask = 0x0C, kSpeedOverdrive = 0x08;

// The reset's reply 110V VVRR: VVV the chip's revision (3 on a DS2480B), RR
// the net's answer.
inline constexpr uint8_t kResetReplyMask = 0xE0, kResetReply = 0xC0;
inline constexpr uint8_t kRevisionDs2480B = 3 << 2;
inline constexpr uint8_t kResetShort = 0, kResetPresence = 1, kResetAlarming = 2, kResetNone = 3;

// The baud rate parameter's codes, 0 to 3.
inline constexpr std::array<int, 4> kRates = {9600, 19200, 57600, 115200};
inline constexpr uint8_t kWriteBaud = 0x71;  // with the rate's code in bits 1-2

}  // namespace tmex::ds2480
