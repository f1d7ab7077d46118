#pragma once
// TMRom with a device named by its ID text, as line 4 of the file writes it.

#include <array>
#include <cstdint>

#include "tmex/Driver.h"
#include "tmex/Rom.h"

inline int16_t NameDevice(tmex::Driver& driver, int32_t session, std::array<uint8_t, 15362>& buffer,
                          const char* id) {
  const tmex::Rom rom = *tmex::RomFromText(id);
  std::array<int16_t, 8> words{};
  for (std::size_t i = 0; i < 8; ++i) words[i] = rom[i];
  return driver.TMRom(session, buffer.data(), words.data());
}
