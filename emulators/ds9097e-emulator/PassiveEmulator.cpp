#include "PassiveEmulator.h"

#include <bit>

namespace emulator {
namespace {

constexpr double kResetLow = 480;  // us
constexpr double kSlotSample = 15;
constexpr double kPresenceFrom = 15;  // after the release
constexpr double kPresenceTo = 135;
constexpr double kZeroHeld = 30;      // a device's 0 in a read slot, from its start

// Clears the bits a UART samples (in their middle) while the wire is low.
uint8_t PulledLow(uint8_t byte, double bitMicros, double from, double to) {
  for (int k = 0; k < 8; ++k) {
    const double sample = (1.5 + k) * bitMicros;
    if (sample >= from && sample < to) byte = static_cast<uint8_t>(byte & ~(1 << k));
  }
  return byte;
}

// The echo of a byte at `bitMicros` per bit: a reset answered `reset` (1
// presence, 0 none, 3 short), or a slot whose read gave `slotRead`.
uint8_t PassiveEcho(uint8_t byte, double bitMicros, bool isReset, int reset, bool slotRead) {
  const int zeros = std::countr_zero(byte);  // 8 for 00h
  const double release = (1 + zeros) * bitMicros;
  if (isReset) {
    if (reset == 3) return 0x00;
    if (reset == 0) return byte;
    return PulledLow(byte, bitMicros, release + kPresenceFrom, release + kPresenceTo);
  }
  if (release < kSlotSample && !slotRead) return PulledLow(byte, bitMicros, 0, kZeroHeld);
  return byte;
}

}  // namespace

void PassiveEmulator::Receive(uint8_t byte, int hostBaud) {
  if (hostBaud <= 0) return;
  const double bitMicros = 1e6 / hostBaud;
  const double low = (1 + std::countr_zero(byte)) * bitMicros;
  if (Wire().Shorted()) {
    if (low >= kResetLow) Wire().Reset(); else Wire().Slot(true);
    Answer(0x00);  // the wire is held low throughout
  } else if (low >= kResetLow) {
    Answer(PassiveEcho(byte, bitMicros, true, Wire().Reset(), true));
  } else if (low >= kSlotSample) {
    Wire().Slot(false);
    Answer(byte);
  } else {
    Answer(PassiveEcho(byte, bitMicros, false, 0, Wire().Slot(true)));
  }
}

}  // namespace emulator
