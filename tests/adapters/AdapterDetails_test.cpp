// What sets the two serial adapters apart: the DS9097U's rate switch and
// one-exchange strong access, the passive adapter's reset that only works
// at 9600 baud.

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "AdapterFixture.h"

namespace {

class Ds9097U : public AdapterFixture {
 protected:
  emulator::Ds2480Emulator& Emu() { return static_cast<emulator::Ds2480Emulator&>(*emu); }
};

TEST_F(Ds9097U, SwitchesTo115200AfterDetection) {
  StartEmulator();
  ASSERT_EQ(driver.TMSetup(OpenSession()), 1);
  EXPECT_EQ(Emu().AdapterBaud(), 115200);
  EXPECT_EQ(Emu().HostBaud(), 115200);
}

// A line that will not hold 115200 (a long cable, a poor converter): the
// switch fails its check and the adapter is detected again at 9600.
TEST_F(Ds9097U, FallsBackTo9600WhereTheLineWillNotHoldMore) {
  StartEmulator(9600);
  const int32_t h = OpenSession();
  ASSERT_EQ(driver.TMSetup(h), 1);
  EXPECT_EQ(Emu().AdapterBaud(), 9600);
  EXPECT_EQ(Emu().HostBaud(), 9600);
  ASSERT_EQ(Name(h, kChipId), 1);
  EXPECT_EQ(driver.TMStrongAccess(h, buffer.data()), 1);
}

// An adapter that went silent in the middle of a read leaves the converter
// sending: the detection's single bit then reads the converter's 0, and the
// healed adapter must still be found.
TEST_F(Ds9097U, DetectedAgainWhileTheConverterIsStillSendingAZero) {
  options.inputs = {0.0, 0.0, 0.0, 0.0};  // page 0 all zeros: every slot reads 0
  StartEmulator();
  int32_t h = OpenSession();
  ASSERT_EQ(driver.TMSetup(h), 1);
  ASSERT_EQ(Name(h, kChipId), 1);
  ASSERT_EQ(driver.TMStrongAccess(h, buffer.data()), 1);
  for (int16_t b : {0xAA, 0x00, 0x00}) ASSERT_EQ(driver.TMTouchByte(h, b), b);
  emu->SetSilent(true);
  EXPECT_EQ(driver.TMTouchByte(h, 0xFF), tmex::kErrAdapterTimeout);
  emu->SetSilent(false);
  h = OpenSession();
  EXPECT_EQ(driver.TMSetup(h), 1);
  EXPECT_EQ(driver.TMTouchReset(h), tmex::kPresence);
}

// An adapter that needs a moment after the port powers it is found by a
// later try of the same detection.
TEST_F(Ds9097U, DetectionTriesAgainOnAFreshPort) {
  StartEmulator();
  // The first try's timing byte and five detection commands go unheard.
  emu->DeafFor(6);
  EXPECT_EQ(driver.TMSetup(OpenSession()), 1);
  EXPECT_GT(emu->BytesIn(), 6u);  // a second try came, and was answered
}

TEST_F(Ds9097U, StrongAccessIsOneRoundTrip) {
  StartEmulator();
  const int32_t h = OpenSession();
  ASSERT_EQ(driver.TMSetup(h), 1);
  ASSERT_EQ(Name(h, kChipId), 1);
  ASSERT_EQ(driver.TMStrongAccess(h, buffer.data()), 1);  // settles the mode
  const auto before = driver.PortTraffic(kPort);
  ASSERT_EQ(driver.TMStrongAccess(h, buffer.data()), 1);
  const auto after = driver.PortTraffic(kPort);
  EXPECT_EQ(after.roundTrips - before.roundTrips, 1u);
  EXPECT_EQ(after.bytesIn - before.bytesIn, 18u);  // reset, F0h echo, 16 search bytes
}

// The detection is kept across the program's per-reading sessions.
TEST_F(Ds9097U, DetectsOnceAcrossSessions) {
  StartEmulator();
  ASSERT_EQ(driver.TMSetup(OpenSession()), 1);
  const auto before = driver.PortTraffic(kPort);
  for (int i = 0; i < 3; ++i) {
    const int32_t h = OpenSession();
    ASSERT_EQ(driver.TMSetup(h), 1);
    driver.TMEndSession(h);
  }
  EXPECT_EQ(driver.PortTraffic(kPort).roundTrips, before.roundTrips);
}

class Ds9097E : public AdapterFixture {
 protected:
  void SetUp() override { kind = AdapterKind::kDs9097E; }
};

// The port opened directly, F0h sent at a chosen rate, the echo read back.
std::optional<uint8_t> EchoOfF0(const std::string& path, speed_t speed) {
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::cfsetspeed(&tio, speed);
  ::tcsetattr(fd, TCSANOW, &tio);
  const uint8_t out = 0xF0;
  std::optional<uint8_t> echo;
  pollfd pfd{fd, POLLIN, 0};
  if (::write(fd, &out, 1) == 1 && ::poll(&pfd, 1, 1000) == 1) {
    uint8_t in = 0;
    if (::read(fd, &in, 1) == 1) echo = in;
  }
  ::close(fd);
  return echo;
}

// At 9600 baud F0h holds the line low for 521 us: a reset, and the
// converter's presence pulse shows in the echo. At 115200 the same byte is
// 43 us low, a write-0 slot, and comes back unchanged.
TEST_F(Ds9097E, ResetOnlyAt9600Baud) {
  StartEmulator();
  EXPECT_EQ(EchoOfF0(emu->Path(), B9600), 0xE0);
  EXPECT_EQ(EchoOfF0(emu->Path(), B115200), 0xF0);
  EXPECT_EQ(EchoOfF0(emu->Path(), B19200), 0xF0);
}

TEST_F(Ds9097E, StrongAccessIsAResetAndOneBlock) {
  StartEmulator();
  const int32_t h = OpenSession();
  ASSERT_EQ(driver.TMSetup(h), 1);
  ASSERT_EQ(Name(h, kChipId), 1);
  const auto before = driver.PortTraffic(kPort);
  ASSERT_EQ(driver.TMStrongAccess(h, buffer.data()), 1);
  const auto after = driver.PortTraffic(kPort);
  EXPECT_EQ(after.roundTrips - before.roundTrips, 2u);
  EXPECT_EQ(after.bytesOut - before.bytesOut, 1u + 8u + 64u * 3u);  // reset, F0h, 64 steps of 3 slots
}

}  // namespace
