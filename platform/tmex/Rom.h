#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace tmex {

// Byte 0 is the family code, byte 7 the CRC8.
using Rom = std::array<uint8_t, 8>;

inline bool RomBit(const Rom& rom, int index) { return ((rom[index / 8] >> (index % 8)) & 1) != 0; }

// "0D00000007A35120" (most significant byte first) <-> bytes.
std::optional<Rom> RomFromText(const std::string& text);
std::string RomToText(const Rom& rom);

}  // namespace tmex
