#include "tmex/Crc.h"

#include <gtest/gtest.h>

#include <array>

#include "tmex/Rom.h"

namespace {

TEST(Crc8, KnownRomCodes) {
  const std::array<uint8_t, 7> example{0x20, 0x4A, 0x1B, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(tmex::Crc8(example), 0x59);
  // The simulated converter's ID is a valid ROM code: CRC over all 8 is 0.
  const tmex::Rom demo = *tmex::RomFromText("0D00000007A35120");
  EXPECT_EQ(demo, (tmex::Rom{0x20, 0x51, 0xA3, 0x07, 0x00, 0x00, 0x00, 0x0D}));
  EXPECT_EQ(tmex::Crc8(demo), 0);
}

TEST(Crc16, KnownVectorsAndResidue) {
  // CRC-16/ARC check value.
  const std::array<uint8_t, 9> digits{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(tmex::Crc16(0, digits), 0xBB3D);
  // Data followed by the inverted CRC, low byte first, leaves B001h.
  const std::array<uint8_t, 3> cmd{0x3C, 0x0F, 0x00};
  const uint16_t inv = static_cast<uint16_t>(~tmex::Crc16(0, cmd));
  uint16_t crc = tmex::Crc16(0, cmd);
  crc = tmex::Crc16(crc, static_cast<uint8_t>(inv & 0xFF));
  crc = tmex::Crc16(crc, static_cast<uint8_t>(inv >> 8));
  EXPECT_EQ(crc, 0xB001);
}

TEST(RomText, RoundTripAndRejects) {
  EXPECT_EQ(tmex::RomToText(*tmex::RomFromText("7f000000001b4a20")), "7F000000001B4A20");
  EXPECT_FALSE(tmex::RomFromText("7F000000001B4A2"));
  EXPECT_FALSE(tmex::RomFromText("7F000000001B4A2G"));
}

}  // namespace
