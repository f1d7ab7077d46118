/*
 * Keeps a running CRC that is fed one byte at a time, lowest bit first, so a sum can be carried
 * over from one call to the next.
 */
#include "tmex/Crc.h"

#include <array>

namespace tmex {

uint8_t Crc8(uint8_t crc, uint8_t byte) {
  for (int i = 0; i < 8; ++i) {
    const bool mix = ((crc ^ byte) & 1) != 0;
    crc >>= 1;
    // 8Ch is x^8+x^5+x^4+1 with its bits reversed, to suit the right shift.
    if (mix) crc ^= 0x8C;
    byte >>= 1;
  }
  return crc;
}

uint8_t Crc8(std::span<const uint8_t> bytes) {
  uint8_t crc = 0;
  for (uint8_t b : bytes) crc = Crc8(crc, b);
  return crc;
}

// By table: a reading feeds it some 25 bytes, a set-up 40.
uint16_t Crc16(uint16_t crc, uint8_t byte) {
  static const auto table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned n = 0; n < 256; ++n) {
      unsigned r = n;
      for (int k = 0; k < 8; ++k) r = (r & 1) ? (r >> 1) ^ 0xA001 : r >> 1;
      t[n] = static_cast<uint16_t>(r);
    }
    return t;
  }();
  // From a register of 0, byte 01h gives table[1], C0C1h.
  return static_cast<uint16_t>((crc >> 8) ^ table[(crc ^ byte) & 0xFF]);
}

uint16_t Crc16(uint16_t crc, std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) crc = Crc16(crc, b);
  return crc;
}

}  // namespace tmex
