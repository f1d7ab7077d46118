/*
 * Converts a ROM between its eight bytes and 16 hex digits with no separators; reading takes
 * either letter case, writing gives capitals.
 */
#include "tmex/Rom.h"

#include <cstdio>

namespace tmex {

std::optional<Rom> RomFromText(const std::string& text) {
  if (text.size() != 16) return std::nullopt;
  Rom rom{};
  for (int k = 0; k < 8; ++k) {
    unsigned value = 0;
    for (int d = 0; d < 2; ++d) {
      const char c = text[static_cast<std::size_t>(2 * k + d)];
      unsigned digit = 0;
      if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
      else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
      else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
      else return std::nullopt;
      value = value * 16 + digit;
    }
    // The first pair lands in the last byte: "0D00000007A35120" gives rom[7] = 0x0D and rom[0] =
    // 0x20. The CRC is not checked here.
    rom[static_cast<std::size_t>(7 - k)] = static_cast<uint8_t>(value);
  }
  return rom;
}

std::string RomToText(const Rom& rom) {
  std::string text;
  char pair[3];
  for (int k = 7; k >= 0; --k) {
    std::snprintf(pair, sizeof pair, "%02X", rom[static_cast<std::size_t>(k)]);
    text += pair;
  }
  return text;
}

}  // namespace tmex
