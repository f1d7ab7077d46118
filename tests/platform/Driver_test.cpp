/*
 * Exercises tmex::Driver on its simulated adapter, then the table of adapter types. A session has
 * to be started and its net set up before bus operations work, and a device has to be named with
 * TMRom before TMStrongAccess can look for it. The driver and its simulated nets run on a virtual
 * clock, which lets a test compare bus times exactly.
 */
#include "tmex/Driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "tmex/ResultCodes.h"
#include "tmex/adapters/simulated/SimulatedMaster.h"
#include "tmex/net/Ds2450.h"

namespace {

class DriverTest : public ::testing::Test {
 protected:
  // Starts a session and sets up its net, leaving it ready for bus operations. The checks are
  // EXPECT because gtest's ASSERT macros cannot be used in a function that returns a value.
  int32_t Open(int16_t port = 1) {
    const int32_t h = driver.TMExtendedStartSession(port, tmex::kTypeSimulated, 0);
    EXPECT_GE(h, 1);
    EXPECT_EQ(driver.TMSetup(h), 1);
    return h;
  }
  // Names the device for a later TMStrongAccess. The id must be valid ROM text, since the result
  // is dereferenced unchecked. The text runs from last byte to first, so "7F000000001B4A20" gives
  // rom[0] = 0x20. Each byte is widened because TMRom takes 16-bit words.
  int16_t Name(int32_t h, const char* id) {
    const tmex::Rom rom = *tmex::RomFromText(id);
    std::array<int16_t, 8> words{};
    for (int i = 0; i < 8; ++i) words[i] = rom[i];
    return driver.TMRom(h, buffer.data(), words.data());
  }

  // Must stay declared before driver, whose initializer uses it; members are initialized in order
  // of declaration.
  std::shared_ptr<tmex::net::VirtualClock> clock = std::make_shared<tmex::net::VirtualClock>();
  tmex::Driver driver{clock};
  // Passed to both TMRom and TMStrongAccess, and kept for the whole test so that a named ROM can
  // outlast a session.
  std::array<uint8_t, 15362> buffer{};
};

TEST_F(DriverTest, StartRejectsUnknownTypesAndPorts) {
  EXPECT_EQ(driver.TMExtendedStartSession(1, 2, 0), tmex::kErrBadAdapterType);
  EXPECT_EQ(driver.TMExtendedStartSession(1, 0, 0), tmex::kErrBadAdapterType);
  // Type 9 is valid, so these two refusals can only come from the port.
  EXPECT_EQ(driver.TMExtendedStartSession(10, 9, 0), tmex::kErrBadPortNumber);
  EXPECT_EQ(driver.TMExtendedStartSession(-1, 9, 0), tmex::kErrBadPortNumber);
}

TEST_F(DriverTest, NewStartSupersedesTheOldHandle) {
  const int32_t first = Open();
  EXPECT_EQ(driver.TMValidSession(first), 1);
  const int32_t second = Open();
  EXPECT_NE(first, second);
  EXPECT_NE(driver.TMValidSession(first), 1);
  EXPECT_EQ(driver.TMValidSession(second), 1);
  EXPECT_EQ(driver.TMTouchReset(first), tmex::kErrSessionInvalid);
  // Another port's session is independent.
  const int32_t other = Open(2);
  EXPECT_EQ(driver.TMValidSession(second), 1);
  EXPECT_EQ(driver.TMValidSession(other), 1);
}

TEST_F(DriverTest, EndedUnknownAndFailedHandlesAreInvalid) {
  const int32_t h = Open();
  EXPECT_EQ(driver.TMEndSession(h), 1);
  // Covers an ended handle, the values a failed start can leave behind, and a number this test was
  // never given.
  for (int32_t bad : {h, 0, -4, 12345}) {
    EXPECT_NE(driver.TMValidSession(bad), 1) << bad;
    EXPECT_NE(driver.TMEndSession(bad), 1) << bad;
    EXPECT_NE(driver.TMSetup(bad), 1) << bad;
    EXPECT_LT(driver.TMTouchByte(bad, 0xFF), 0) << bad;
  }
}

TEST_F(DriverTest, OperationsNeedTheNetSetUp) {
  // Open() would also set up the net, so the session is started directly here.
  const int32_t h = driver.TMExtendedStartSession(1, 9, 0);
  EXPECT_EQ(driver.TMTouchReset(h), tmex::kErrNotSetUp);
  EXPECT_EQ(driver.TMSetup(h), 1);
  EXPECT_EQ(driver.TMTouchReset(h), tmex::kPresence);
}

TEST_F(DriverTest, StrongAccessFindsTheNamedDeviceOrAnswersZero) {
  auto net = driver.SimulatedNet(1);
  net->Attach(std::make_shared<tmex::net::Ds2450>(*tmex::RomFromText("7F000000001B4A20")));
  const int32_t h = Open();
  EXPECT_EQ(driver.TMStrongAccess(h, buffer.data()), tmex::kErrNoRom);
  EXPECT_EQ(Name(h, "7F000000001B4A20"), 1);
  EXPECT_EQ(driver.TMStrongAccess(h, buffer.data()), 1);
  EXPECT_EQ(Name(h, tmex::kSimulatedChipId), 1);
  EXPECT_EQ(driver.TMStrongAccess(h, buffer.data()), 1);
  // Differs from the simulated converter's ID only in the last ROM byte, its CRC. TMRom still
  // answers 1, so it checks neither the CRC nor presence; the search then answers 0, which is not
  // an error code.
  EXPECT_EQ(Name(h, "0E00000007A35120"), 1);
  EXPECT_EQ(driver.TMStrongAccess(h, buffer.data()), 0);
}

TEST_F(DriverTest, RomSurvivesANewSessionThroughTheSameBuffer) {
  const int32_t first = Open();
  ASSERT_EQ(Name(first, tmex::kSimulatedChipId), 1);
  EXPECT_EQ(driver.TMEndSession(first), 1);
  const int32_t second = Open();
  // The ROM is not named again here, so the one named in the first session must still be in
  // effect.
  EXPECT_EQ(driver.TMStrongAccess(second, buffer.data()), 1);
}

TEST_F(DriverTest, BadArgumentsAreRefused) {
  const int32_t h = Open();
  // Only the last word is wrong: 0x100 is the first value that no longer fits a byte.
  std::array<int16_t, 8> words{0x20, 0x51, 0xA3, 0x07, 0, 0, 0, 0x100};
  EXPECT_EQ(driver.TMRom(h, buffer.data(), words.data()), tmex::kErrBadArgument);
  EXPECT_EQ(driver.TMRom(h, nullptr, words.data()), tmex::kErrBadArgument);
  EXPECT_EQ(driver.TMTouchByte(h, 256), tmex::kErrBadArgument);
  EXPECT_EQ(driver.TMTouchByte(h, -1), tmex::kErrBadArgument);
  // A missing buffer counts here as no ROM named, unlike in TMRom, where it is a bad argument.
  EXPECT_EQ(driver.TMStrongAccess(h, nullptr), tmex::kErrNoRom);
}

// The simulated adapter reads at overdrive once the converter is put there:
// the same bytes in their overdrive time, and a speed it does not know
// refused.
TEST_F(DriverTest, TheSimulatedAdapterReadsAtOverdrive) {
  const int32_t h = Open();
  // Match ROM and the eight ID bytes, then Read Memory at address 0008h, low byte first. The
  // closing FFh gives the read slots in which the converter answers, with 08h at power-on.
  std::array<uint8_t, 13> frame{0x55, 0x20, 0x51, 0xA3, 0x07, 0x00, 0x00, 0x00, 0x0D, 0xAA, 0x08, 0x00, 0xFF};
  auto read = [&] {
    // TMResetBlock puts the bytes read back into the block it is given, so each read starts from a
    // fresh copy.
    std::array<uint8_t, 13> bytes = frame;
    EXPECT_EQ(driver.TMResetBlock(h, bytes.data(), static_cast<int16_t>(bytes.size())), tmex::kPresence);
    return bytes.back();
  };
  auto took = [&](auto op) {
    const auto before = clock->Now();
    op();
    return clock->Now() - before;
  };
  const auto standard = took([&] { EXPECT_EQ(read(), 0x08); });
  // Put there at standard speed, then read at overdrive.
  EXPECT_EQ(driver.TMTouchReset(h), tmex::kPresence);
  // 3Ch is Overdrive Skip ROM. It has to go out while the adapter is still at standard speed;
  // switching the adapter first would leave the converter unable to follow.
  EXPECT_EQ(driver.TMTouchByte(h, 0x3C), 0x3C);
  EXPECT_EQ(driver.TMOneWireCom(h, tmex::Driver::kSpeedOverdrive), tmex::Driver::kSpeedOverdrive);
  const auto overdrive = took([&] { EXPECT_EQ(read(), 0x08); });
  // One reset plus 13 * 8 = 104 time slots. Equality holds because only bus activity moves the
  // virtual clock.
  EXPECT_EQ(standard, tmex::net::kResetTime + 13 * 8 * tmex::net::kSlotTime);
  EXPECT_EQ(overdrive, tmex::net::kOverdriveResetTime + 13 * 8 * tmex::net::kOverdriveSlotTime);
  // Back at standard speed, a standard reset brings the converter back too.
  EXPECT_EQ(driver.TMOneWireCom(h, tmex::Driver::kSpeedStandard), tmex::Driver::kSpeedStandard);
  EXPECT_EQ(read(), 0x08);
  EXPECT_EQ(driver.TMOneWireCom(h, 1), tmex::kErrBadArgument);
}

TEST_F(DriverTest, ResetCodesOfTheSimulatedNet) {
  const int32_t h = Open();
  EXPECT_EQ(driver.TMTouchReset(h), tmex::kPresence);
  driver.SimulatedNet(1)->SetShorted(true);
  EXPECT_EQ(driver.TMTouchReset(h), tmex::kShortCircuit);
  auto empty = std::make_shared<tmex::net::Net>(clock);
  // The empty net is put on port 3 before the session opens there. With no device attached,
  // nothing answers the reset.
  driver.SetSimulatedNet(3, empty);
  const int32_t h3 = Open(3);
  EXPECT_EQ(driver.TMTouchReset(h3), tmex::kNoPresence);
}

}  // namespace

namespace {

// The table of adapter types: each digit once, and what a port digit names
// for each.
struct Row {
  int16_t type;
  const char* name;
  int16_t port;
  const char* device;
  // The place as shown to a user. It equals the device path where there is one, and is worded
  // separately where device is empty.
  const char* place;
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }
class AdapterTable : public ::testing::TestWithParam<Row> {};

TEST_P(AdapterTable, NamesThePortsDeviceAndPlace) {
  const Row& r = GetParam();
  const tmex::AdapterType* row = tmex::FindAdapterType(r.type);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(row->name, r.name);
  EXPECT_EQ(row->device(r.port), r.device);
  EXPECT_EQ(row->place(r.port, row->device(r.port)), r.place);
  tmex::Driver driver;
  EXPECT_EQ(driver.PortDevice(r.port, r.type), r.device);
}

// Port digits map differently by type: 3 gives ttyS2 for the DS9097E, one less than the digit,
// while 0 gives ttyUSB0 and 1 gives i2c-1 unchanged.
INSTANTIATE_TEST_SUITE_P(
    Types, AdapterTable,
    ::testing::Values(Row{tmex::kTypeDs9097U, "DS9097U", 0, "/dev/ttyUSB0", "/dev/ttyUSB0"},
                      Row{tmex::kTypeDs9097E, "DS9097E", 3, "/dev/ttyS2", "/dev/ttyS2"},
                      Row{tmex::kTypeDs9490, "DS9490", 2, "", "DS9490 number 2 (USB)"},
                      Row{tmex::kTypeDs2482, "DS2482", 1, "/dev/i2c-1", "/dev/i2c-1"},
                      Row{tmex::kTypeSimulated, "simulated converter", 4, "", "the simulated net"}),
    [](const auto& info) {
      std::string name = info.param.name;
      // gtest allows no spaces in a parameter name, so "simulated converter" becomes
      // "simulatedconverter".
      name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
      return name;
    });

TEST(AdapterTableWhole, EachDigitOnceAndTheListByDigit) {
  std::set<int16_t> digits;
  for (const tmex::AdapterType* row : tmex::AdapterTypes()) {
    // insert reports false in second when the digit is already in the set, which exposes a
    // duplicate.
    EXPECT_TRUE(digits.insert(row->type).second) << row->name;
    EXPECT_EQ(tmex::FindAdapterType(row->type), row);
  }
  EXPECT_EQ(tmex::FindAdapterType(2), nullptr);
  EXPECT_EQ(tmex::AdapterTypeList(), "1 (DS9097E), 5 (DS9097U), 6 (DS9490), 7 (DS2482) or 9 (simulated)");
}

}  // namespace
