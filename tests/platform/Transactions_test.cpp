// The converter's set-up and readout byte sequences, sent by hand through
// the driver to the simulated net.

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>

#include "tmex/Driver.h"
#include "tmex/net/Ds2450.h"

namespace {

TEST(Transactions, SetUpThenReadGivesTheInputsHighBytes) {
  auto clock = std::make_shared<tmex::net::VirtualClock>();
  tmex::Driver driver(clock);
  auto net = std::make_shared<tmex::net::Net>(clock);
  const tmex::Rom rom = *tmex::RomFromText("7F000000001B4A20");
  auto chip = std::make_shared<tmex::net::Ds2450>(rom);
  const double volts[4] = {0.5, 1.7, 3.3, 5.0};
  for (int ch = 0; ch < 4; ++ch) chip->SetInput(ch, volts[ch]);
  net->Attach(chip);
  driver.SetSimulatedNet(4, net);

  std::array<uint8_t, 15362> buffer{};
  int32_t h = driver.TMExtendedStartSession(4, 9, 0);
  ASSERT_EQ(driver.TMSetup(h), 1);
  std::array<int16_t, 8> words{};
  // The same buffer goes to TMRom and to each later TMStrongAccess, so the ROM code is set once
  // and serves the second session too.
  for (int i = 0; i < 8; ++i) words[i] = rom[i];
  ASSERT_EQ(driver.TMRom(h, buffer.data(), words.data()), 1);
  auto touch = [&](std::initializer_list<int> bytes) {
    for (int b : bytes) driver.TMTouchByte(h, static_cast<int16_t>(b));
  };

  ASSERT_EQ(driver.TMStrongAccess(h, buffer.data()), 1);
  touch({0x55, 0x08, 0x00});
  // Three 0xFF touches after each data byte read its CRC and read-back. A pass thus writes two
  // bytes, and four passes fill 0x08 to 0x0F.
  for (int ch = 0; ch < 4; ++ch) touch({0x08, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(driver.TMTouchReset(h), 1);
  ASSERT_EQ(driver.TMStrongAccess(h, buffer.data()), 1);
  touch({0x55, 0x1C, 0x00, 0x40, 0xFF, 0xFF, 0xFF});
  EXPECT_EQ(driver.TMTouchReset(h), 1);
  EXPECT_EQ(driver.TMEndSession(h), 1);

  // A reading, on a session of its own.
  h = driver.TMExtendedStartSession(4, 9, 0);
  ASSERT_EQ(driver.TMSetup(h), 1);
  ASSERT_EQ(driver.TMStrongAccess(h, buffer.data()), 1);
  touch({0x3C, 0x0F, 0x00, 0xFF, 0xFF});
  // Slots move the virtual clock on, so polling itself brings the end of the conversion nearer.
  // The count starts at 1 for the read that returns 255.
  int polls = 1;
  while (driver.TMTouchByte(h, 0xFF) != 255) ++polls;
  EXPECT_GT(polls, 1);  // busy slots came first
  EXPECT_EQ(driver.TMTouchReset(h), 1);
  ASSERT_EQ(driver.TMStrongAccess(h, buffer.data()), 1);
  touch({0xAA, 0x00, 0x00});
  std::array<int, 4> high{};
  // Each result is two bytes, low byte first; the low one is read and dropped.
  for (int& value : high) {
    driver.TMTouchByte(h, 0xFF);
    value = driver.TMTouchByte(h, 0xFF);
  }
  touch({0xFF, 0xFF});
  EXPECT_EQ(driver.TMTouchReset(h), 1);
  EXPECT_EQ(driver.TMEndSession(h), 1);

  // One step of the high byte is 0.02 V: 0.5 / 0.02 = 25, 1.7 / 0.02 = 85, 3.3 / 0.02 = 165, 5.0 /
  // 0.02 = 250.
  EXPECT_EQ(high, (std::array<int, 4>{25, 85, 165, 250}));
}

}  // namespace
