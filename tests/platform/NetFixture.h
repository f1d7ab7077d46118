/*
 * Gives a test one simulated converter on a simulated net, with helpers that talk to it through
 * the master. The constructor attaches the chip; Select resets the net and addresses one device,
 * and Touch and Read then exchange bytes with it until the next reset. Inverted and Crc produce
 * the two sides of a CRC comparison.
 */
#pragma once
// A simulated net on a virtual clock, driven through the simulated adapter.

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <vector>

#include "tmex/Crc.h"
#include "tmex/adapters/simulated/SimulatedMaster.h"
#include "tmex/net/Ds2450.h"

class NetFixture : public ::testing::Test {
 protected:
  static constexpr const char* kChipId = "7F000000001B4A20";

  NetFixture() {
    net->Attach(chip);
  }

  // Reset then Match ROM.
  void Select(const tmex::Rom& rom) {
    ASSERT_EQ(master.Reset(), 1);
    master.TouchByte(0x55);
    for (uint8_t b : rom) master.TouchByte(b);
  }
  std::vector<uint8_t> Touch(std::initializer_list<int> bytes) {
    std::vector<uint8_t> out;
    for (int b : bytes) out.push_back(static_cast<uint8_t>(master.TouchByte(static_cast<uint8_t>(b))));
    return out;
  }
  std::vector<uint8_t> Read(int count) {
    std::vector<uint8_t> out;
    for (int i = 0; i < count; ++i) out.push_back(static_cast<uint8_t>(master.TouchByte(0xFF)));
    return out;
  }
  // The CRC comes low byte first and complemented: {0xFE, 0xFF} gives 0x0001. `two` must hold at
  // least two bytes.
  static uint16_t Inverted(const std::vector<uint8_t>& two) {
    return static_cast<uint16_t>(~(two[0] | (two[1] << 8)));
  }
  static uint16_t Crc(std::initializer_list<uint8_t> bytes, uint16_t seed = 0) {
    uint16_t crc = seed;
    for (uint8_t b : bytes) crc = tmex::Crc16(crc, b);
    return crc;
  }
  // Writes one byte (a fresh Write Memory) and returns CRC and read-back.
  std::vector<uint8_t> WriteOne(uint8_t address, uint8_t value) {
    // This is the member `rom`, so a test that assigns it sends its writes to another device.
    Select(rom);
    Touch({0x55, address, 0x00, value});
    return Read(3);
  }
  tmex::net::Nanos Now() { return clock->Now(); }

  // Order matters: net needs clock, chip needs rom, and master needs net.
  std::shared_ptr<tmex::net::VirtualClock> clock = std::make_shared<tmex::net::VirtualClock>();
  std::shared_ptr<tmex::net::Net> net = std::make_shared<tmex::net::Net>(clock);
  tmex::Rom rom = *tmex::RomFromText(kChipId);
  std::shared_ptr<tmex::net::Ds2450> chip = std::make_shared<tmex::net::Ds2450>(rom);
  tmex::SimulatedMaster master{net};
};
