// Both serial adapters through the driver, against their emulators over a
// pseudo-terminal: what each must do alike.

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>

#include "AdapterFixture.h"
#include "../support/OverdriveCycle.h"
#include "tmex/adapters/serial/SerialPorts.h"

namespace {

using namespace std::chrono_literals;

class SerialAdapter : public AdapterFixture, public ::testing::WithParamInterface<AdapterKind> {
 protected:
  void SetUp() override { kind = GetParam(); }
};

// Writes E3h (the DS2480B's mode switch) to an alarm threshold and reads it
// back through Read Memory: bytes and their replies pass both ways.
TEST_P(SerialAdapter, TouchesWriteAndReadTheConvertersMemory) {
  StartEmulator();
  const int32_t h = OpenSession();
  ASSERT_EQ(driver.TMSetup(h), 1);
  ASSERT_EQ(driver.TMTouchReset(h), tmex::kPresence);
  for (int16_t b : {0xCC, 0x55, 0x12, 0x00, 0xE3}) EXPECT_EQ(driver.TMTouchByte(h, b), b);
  driver.TMTouchByte(h, 0xFF);  // CRC16
  driver.TMTouchByte(h, 0xFF);
  EXPECT_EQ(driver.TMTouchByte(h, 0xFF), 0xE3);  // the read-back
  {
    std::lock_guard lock(emu->Net().Mutex());
    EXPECT_EQ(emu->Device().Memory(0x12, emu->Net().Clock().Now()), 0xE3);
  }
  ASSERT_EQ(driver.TMTouchReset(h), tmex::kPresence);
  for (int16_t b : {0xCC, 0xAA, 0x10, 0x00}) EXPECT_EQ(driver.TMTouchByte(h, b), b);
  const std::array<int16_t, 4> thresholds = {0x00, 0xFF, 0xE3, 0xFF};  // A low, A high, B low, B high
  for (int16_t expected : thresholds) EXPECT_EQ(driver.TMTouchByte(h, 0xFF), expected);
  // Single bits: an idle line reads 1.
  EXPECT_EQ(driver.TMTouchReset(h), tmex::kPresence);
  EXPECT_EQ(driver.TMTouchByte(h, 0xFF), 0xFF);
}

// The same frames as blocks, as the service sends them; E3h, the DS2480B's
// mode byte, goes through data mode doubled and comes back once.
TEST_P(SerialAdapter, BlocksTouchEveryByteInTurnAsTouchesDo) {
  StartEmulator();
  const int32_t h = OpenSession();
  ASSERT_EQ(driver.TMSetup(h), 1);
  ASSERT_EQ(driver.TMTouchReset(h), tmex::kPresence);
  std::array<uint8_t, 8> write{0xCC, 0x55, 0x12, 0x00, 0xE3, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(driver.TMBlockTouch(h, write.data(), static_cast<int16_t>(write.size())), 8);
  EXPECT_EQ(write[4], 0xE3);
  EXPECT_EQ(write[7], 0xE3);  // the read-back
  {
    std::lock_guard lock(emu->Net().Mutex());
    EXPECT_EQ(emu->Device().Memory(0x12, emu->Net().Clock().Now()), 0xE3);
  }
  ASSERT_EQ(driver.TMTouchReset(h), tmex::kPresence);
  std::array<uint8_t, 8> read{0xCC, 0xAA, 0x10, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(driver.TMBlockTouch(h, read.data(), static_cast<int16_t>(read.size())), 8);
  EXPECT_EQ((std::array<uint8_t, 4>{read[4], read[5], read[6], read[7]}), (std::array<uint8_t, 4>{0x00, 0xFF, 0xE3, 0xFF}));
}

TEST_P(SerialAdapter, StrongAccessFindsOnlyTheConverterOnTheLine) {
  StartEmulator();
  const int32_t h = OpenSession();
  ASSERT_EQ(driver.TMSetup(h), 1);
  ASSERT_EQ(Name(h, kChipId), 1);
  EXPECT_EQ(driver.TMStrongAccess(h, buffer.data()), 1);
  // Selected: Read Memory answers at once.
  for (int16_t b : {0xAA, 0x1C, 0x00}) EXPECT_EQ(driver.TMTouchByte(h, b), b);
  EXPECT_EQ(driver.TMTouchByte(h, 0xFF), 0x00);  // the VCC byte at power-on
  ASSERT_EQ(Name(h, "0D00000007A35220"), 1);
  EXPECT_EQ(driver.TMStrongAccess(h, buffer.data()), 0);
  ASSERT_EQ(Name(h, kChipId), 1);
  emu->SetDeviceGone(true);
  EXPECT_EQ(driver.TMStrongAccess(h, buffer.data()), 0);
}

// The service's cycle at overdrive: the DS2480B by the speed bits of its
// resets; the passive adapter has none and says so, the net read on at
// standard speed.
TEST_P(SerialAdapter, TheServiceReadsThreeConvertersAtOverdriveWhereTheAdapterCan) {
  ThreeConverters(options);
  StartEmulator();
  auto* ds2480 = dynamic_cast<emulator::PtyEmulator*>(emu.get());
  std::vector<tmex::net::Ds2450*> chips{&ds2480->Device()};
  for (const auto& chip : ds2480->Converters()) chips.push_back(chip.get());
  if (GetParam() == AdapterKind::kDs9097U) {
    ExpectThreeConvertersReadAtOverdrive(driver, kPort, Type(), chips, [this] { return emu->BusTime(); });
    return;
  }
  ExpectNoOverdriveButTheNetReadOn(driver, kPort, Type(), chips);
}

TEST_P(SerialAdapter, NothingAnsweringOnThePortIsNoNet) {
  options.silentAfter = 0;
  StartEmulator();
  EXPECT_EQ(driver.TMSetup(OpenSession()), tmex::kNoAdapter);
}

TEST_P(SerialAdapter, GarbledRepliesAreFailuresNeverData) {
  StartEmulator();
  int32_t h = OpenSession();
  ASSERT_EQ(driver.TMSetup(h), 1);
  ASSERT_EQ(Name(h, kChipId), 1);
  // After a garbled reply the adapter is detected again: not while it still
  // garbles, and at once when it answers properly again.
  const auto redetects = [&] {
    driver.TMEndSession(h);
    h = OpenSession();
    EXPECT_NE(driver.TMSetup(h), 1);
    emu->SetGarbled(false);
    driver.TMEndSession(h);
    h = OpenSession();
    ASSERT_EQ(driver.TMSetup(h), 1);
  };
  emu->SetGarbled(true);
  EXPECT_EQ(driver.TMStrongAccess(h, buffer.data()), tmex::kErrAdapterGarbled);
  EXPECT_LT(driver.TMTouchByte(h, 0xFF), 0);  // dropped: no byte is taken from it
  redetects();
  emu->SetGarbled(true);
  EXPECT_EQ(driver.TMTouchReset(h), tmex::kErrAdapterGarbled);
  redetects();
  EXPECT_EQ(driver.TMStrongAccess(h, buffer.data()), 1);
}

TEST_P(SerialAdapter, MissingPortDevice) {
  driver.SetPortDevice(kPort, "/dev/qm471-no-such-port");
  EXPECT_EQ(driver.TMSetup(OpenSession()), tmex::kErrPortMissing);
}

TEST_P(SerialAdapter, PortHeldByAnotherProgramIsBusy) {
  StartEmulator();
  ASSERT_EQ(driver.TMSetup(OpenSession()), 1);
  tmex::Driver other;
  other.SetPortDevice(kPort, emu->Path());
  const int32_t h = other.TMExtendedStartSession(kPort, Type(), 0);
  EXPECT_EQ(other.TMSetup(h), tmex::kErrPortBusy);
}

// A device the system will not open for this process (a unit's device
// policy answers EPERM, whatever the file's mode) is told as that, not as a
// missing port: a seccomp filter in a child stands in for the policy.
TEST_P(SerialAdapter, ADevicePolicysDenialIsToldAsSuch) {
  StartEmulator();
  const std::string path = emu->Path();
  const pid_t child = ::fork();
  if (child == 0) {
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_faccessat, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_faccessat2, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
      _exit(3);
    }
    tmex::Driver denied;
    denied.SetPortDevice(kPort, path);
    const int16_t code16 = denied.TMSetup(denied.TMExtendedStartSession(kPort, Type(), 0));
    _exit(code16 == tmex::kErrPortDenied ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "3: no seccomp here; 1: not told as a denial";
  const std::string hint = tmex::SerialHint(tmex::kErrPortDenied, path);
  EXPECT_NE(hint.find(path + " is there, but the system does not let this program open it"), std::string::npos) << hint;
}

// The port is a link the way udev names a USB converter; unplugging takes
// the device away, plugging in makes a new one under the same name.
INSTANTIATE_TEST_SUITE_P(Adapters, SerialAdapter,
                         ::testing::Values(AdapterKind::kDs9097U, AdapterKind::kDs9097E),
                         [](const auto& info) { return AdapterName(info.param); });

}  // namespace
