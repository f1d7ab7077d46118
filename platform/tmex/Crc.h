#pragma once
// The two 1-Wire CRCs: CRC8 (x^8+x^5+x^4+1) for ROM codes, CRC16
// (x^16+x^15+x^2+1) for memory and commands; both bit-reflected, initial 0.

#include <cstdint>
#include <span>

namespace tmex {

uint8_t Crc8(uint8_t crc, uint8_t byte);
uint8_t Crc8(std::span<const uint8_t> bytes);
uint16_t Crc16(uint16_t crc, uint8_t byte);
// What a CRC16 register holds after a transfer and the inverted CRC16 the
// device sent with it, when they agree.
inline constexpr uint16_t kCrc16Residue = 0xB001;
uint16_t Crc16(uint16_t crc, std::span<const uint8_t> bytes);

}  // namespace tmex
