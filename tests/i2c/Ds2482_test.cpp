// The DS2482 code against the emulated bridge on a umockdev test bed that
// serves /dev/i2c-1 to the real i2c-dev calls; the scan and the first
// start's look on it; and the whole program on adapter type 7.

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "../support/NameDevice.h"
#include "../support/OverdriveCycle.h"
#include "../support/TwoLevels.h"
#include "../support/WithoutAccess.h"
#include "I2cBridges.h"
#include "ds2482-emulator/I2cBed.h"
#include "scan/Scan.h"
#include "tmex/Driver.h"
#include "tmex/ResultCodes.h"
#include "tmex/adapters/ds2482/Ds2482Master.h"
#include "tmex/adapters/ds2482/Ds2482Protocol.h"

namespace {

constexpr const char* kChipId = "0D00000007A35120";
const std::string kBus = "/dev/i2c-1";

// A bridge of each model on bus 1.
class Ds2482 : public ::testing::TestWithParam<std::string> {
 protected:
  void StartBed() {
    bed = std::make_unique<emulator::I2cBed>(BridgeOptions(GetParam(), options));
    std::string error;
    ASSERT_TRUE(bed->Start(error)) << error;
  }
  bool Eight() const { return GetParam() == "DS2482-800"; }

  emulator::Options options;
  std::unique_ptr<emulator::I2cBed> bed;
};

// A single slot: the line read as it is (0x08 is channel B's first
// control byte at power-on, least significant bit first).
TEST_P(Ds2482, BitsAreSingleSlots) {
  StartBed();
  tmex::Ds2482Master master(kBus);
  ASSERT_EQ(master.Ready(), 1);
  EXPECT_EQ(master.Channels(), Eight() ? 8 : 1);
  ASSERT_EQ(master.StrongAccess(*tmex::RomFromText(kChipId)), 1);
  for (uint8_t b : {0xAA, 0x0A, 0x00}) ASSERT_EQ(master.TouchByte(b), b);
  int byte = 0;
  for (int i = 0; i < 8; ++i) byte |= master.TouchBit(true) << i;
  EXPECT_EQ(byte, 0x08);
  EXPECT_EQ(master.TouchBit(false), 0);
  EXPECT_EQ(master.Reset(), 1);
}

// The converter is found wherever it is, and its channel is the first one
// tried from then on, also once the bridge has been found anew.
TEST_P(Ds2482, StrongAccessFindsTheConverterOnItsChannelAndKeepsIt) {
  // On the -800 another device answers first, on channel 2.
  const tmex::Rom other = *tmex::RomFromText("7F000000001B4A20");
  if (Eight()) options.bridge.elsewhere = {{2, other}};
  else options.also = {other};
  StartBed();
  const tmex::Rom converter = *tmex::RomFromText(kChipId);
  tmex::Ds2482Master master(kBus);
  ASSERT_EQ(master.Ready(), 1);
  uint64_t before = master.Exchanged().roundTrips;
  ASSERT_EQ(master.StrongAccess(converter), 1);
  const uint64_t first = master.Exchanged().roundTrips - before;
  EXPECT_EQ(master.Channel(), Eight() ? kConverterChannel800 : 0);
  before = master.Exchanged().roundTrips;
  ASSERT_EQ(master.StrongAccess(converter), 1);
  const uint64_t again = master.Exchanged().roundTrips - before;
  if (Eight()) EXPECT_LT(again, first);  // no channel tried in vain
  else EXPECT_EQ(again, first);
  EXPECT_EQ(master.StrongAccess(*tmex::RomFromText("0E00000007A35120")), 0);  // on no channel
  EXPECT_EQ(master.Channel(), Eight() ? kConverterChannel800 : 0);

  bed->Unplug();
  EXPECT_EQ(master.Reset(), tmex::kErrPortLost);
  bed->PowerCycleDevice();
  std::string error;
  ASSERT_TRUE(bed->Plug(error)) << error;
  ASSERT_EQ(master.Ready(), 1);
  before = master.Exchanged().roundTrips;
  ASSERT_EQ(master.StrongAccess(converter), 1);
  EXPECT_EQ(master.Exchanged().roundTrips - before, again);
}

TEST_P(Ds2482, WholeProgramLogsTheConvertersInputs) {
  TempWorkDir dir("i2c");
  dir.WriteIni("1", "7", kChipId);
  options.inputs = kFirstLevel;
  StartBed();
  tmex::Driver driver;
  ExpectTwoLevelsLogged(driver, bed->Net(), bed->Device());
}

// The service's cycle at overdrive through the bridge's 1WS bit.
TEST_P(Ds2482, TheServiceReadsThreeConvertersAtOverdrive) {
  ThreeConverters(options);
  StartBed();
  tmex::Driver driver;
  ExpectThreeConvertersReadAtOverdrive(driver, 1, tmex::kTypeDs2482,
                                       {&bed->Device(), bed->Converters()[0].get(), bed->Converters()[1].get()},
                                       [this] { return bed->BusTime(); });
}

// The first start's look on the I2C buses alone: nothing of the machine's
// own USB or serial ports.
const scan::Ports kI2cOnly{false, tmex::I2cBusToProbe, nullptr};

// The menu's first start looks on the I2C buses too.
TEST_P(Ds2482, TheFirstStartsLookFindsTheConverterOnTheBus) {
  StartBed();
  tmex::Driver driver;
  std::vector<std::string> problems;
  const std::vector<scan::Found> found = scan::LookForConverters(driver, problems, kI2cOnly);
  ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(problems);
  EXPECT_EQ(found[0].port, 1);
  EXPECT_EQ(found[0].type, tmex::kTypeDs2482);
  EXPECT_EQ(found[0].device, kBus);
  EXPECT_EQ(tmex::RomToText(found[0].rom), kChipId);
}

INSTANTIATE_TEST_SUITE_P(Models, Ds2482, ::testing::Values("DS2482-100", "DS2482-800"),
                         [](const auto& info) { return TestName(info.param); });

class Ds2482Bridge : public ::testing::Test {
 protected:
  void StartBed() {
    bed = std::make_unique<emulator::I2cBed>(options);
    std::string error;
    ASSERT_TRUE(bed->Start(error)) << error;
  }
  int32_t Session() {
    const int32_t h = driver.TMExtendedStartSession(1, tmex::kTypeDs2482, 0);
    EXPECT_GE(h, 1);
    return h;
  }

  emulator::Options options;
  std::unique_ptr<emulator::I2cBed> bed;
  tmex::Driver driver;
};

// Another chip at 18h takes every byte but does not answer as a DS2482.
TEST_F(Ds2482Bridge, IsTheFirstAddressThatAnswersAsOne) {
  options.bridge.address = 0x1A;
  StartBed();
  bed->AddOtherChip(0x18);
  tmex::Ds2482Master master(kBus);
  ASSERT_EQ(master.Ready(), 1);
  EXPECT_EQ(master.Address(), 0x1A);
  EXPECT_EQ(master.Reset(), tmex::kPresence);
}

// A chip whose 1-Wire stays busy is given up on once the chip's worst case
// and the margin are past, not waited for; then at once, as it is dropped;
// once it answers again the next session finds it.
TEST_F(Ds2482Bridge, AHungBridgeIsGivenUpAndFoundAgain) {
  StartBed();
  int32_t h = Session();
  ASSERT_EQ(driver.TMSetup(h), 1);
  bed->SetStuckBusy(true);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(driver.TMTouchReset(h), tmex::kErrAdapterTimeout);
  EXPECT_EQ(driver.TMTouchByte(h, 0xFF), tmex::kErrAdapterTimeout);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));  // bounded, no hang
  bed->SetStuckBusy(false);
  h = Session();
  ASSERT_EQ(driver.TMSetup(h), 1);
  EXPECT_EQ(driver.TMTouchReset(h), tmex::kPresence);
}

// A brown-out of the bridge alone: its status shows RST, the operation that
// saw it fails, and the next session sets the chip up again.
TEST_F(Ds2482Bridge, ABridgeThatResetItselfIsSetUpAgain) {
  StartBed();
  int32_t h = Session();
  ASSERT_EQ(driver.TMSetup(h), 1);
  bed->PowerCycleBridge();
  EXPECT_EQ(driver.TMTouchReset(h), tmex::kErrAdapterGarbled);
  h = Session();
  ASSERT_EQ(driver.TMSetup(h), 1);
  EXPECT_EQ(driver.TMTouchReset(h), tmex::kPresence);
  std::array<uint8_t, 15362> buffer{};
  ASSERT_EQ(NameDevice(driver, h, buffer, kChipId), 1);
  EXPECT_EQ(driver.TMStrongAccess(h, buffer.data()), 1);
}

TEST_F(Ds2482Bridge, TheScanListsEveryChannelOfA800WithTheChannelInEachLine) {
  options.bridge.channels = 8;
  options.bridge.channel = kConverterChannel800;
  options.bridge.elsewhere = {{0, *tmex::RomFromText("590000041A2B3C28")}, {7, *tmex::RomFromText("7F000000001B4A20")}};
  StartBed();
  TempWorkDir dir("i2c-scan");
  std::ostringstream out, err;
  ASSERT_EQ(scan::Run({"1", "7", "--write"}, driver, out, err), 0) << err.str();
  EXPECT_EQ(out.str(),
            "IDA:590000041A2B3C28  family 28  temperature sensor (DS18B20)  CRC wrong  channel 0\n"
            "IDA:0D00000007A35120  family 20  DS2450 quad A/D converter  CRC ok  channel 5\n"
            "IDA:7F000000001B4A20  family 20  DS2450 quad A/D converter  CRC wrong  channel 7\n"
            "3 devices on /dev/i2c-1\n"
            "Wrote QM471ini.txt for IDA:0D00000007A35120\n");
  std::ifstream in("QM471ini.txt", std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(text.find("\r\n1 <- port\r\n7 <- adapter type (DS2482)\r\n"), std::string::npos) << text;
}

// What other programs use on the bus (i2c-tools, small scripts): I2C_SLAVE
// on the file, then plain write() and read().
TEST_F(Ds2482Bridge, PlainReadAndWriteReachTheBridge) {
  StartBed();
  const int fd = ::open(kBus.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ioctl(fd, I2C_SLAVE, 0x18), 0);
  const uint8_t reset = tmex::ds2482::kDeviceReset;
  EXPECT_EQ(::write(fd, &reset, 1), 1);
  uint8_t status = 0;
  EXPECT_EQ(::read(fd, &status, 1), 1);
  EXPECT_EQ(status, tmex::ds2482::kDeviceWasReset | tmex::ds2482::kLineLevel);
  ASSERT_EQ(::ioctl(fd, I2C_SLAVE, 0x19), 0);
  EXPECT_EQ(::write(fd, &reset, 1), -1);  // nobody there
  EXPECT_EQ(errno, ENXIO);
  ::close(fd);
}

// A bus with only SMBus byte calls (a CP2112, a PC's SMBus) carries the
// bridge too, a call a byte.
TEST_F(Ds2482Bridge, AnSmbusOnlyBusCarriesItToo) {
  options.inputs = {1.0, 2.0, 3.0, 4.0};
  StartBed();
  bed->SetSmbusOnly(true);
  const int32_t h = Session();
  ASSERT_EQ(driver.TMSetup(h), 1);
  std::array<uint8_t, 15362> buffer{};
  ASSERT_EQ(NameDevice(driver, h, buffer, kChipId), 1);
  ASSERT_EQ(driver.TMStrongAccess(h, buffer.data()), 1);
  for (int16_t b : {0xAA, 0x08, 0x00}) ASSERT_EQ(driver.TMTouchByte(h, b), b);
  EXPECT_EQ(driver.TMTouchByte(h, 0xFF), 0x08);
  EXPECT_EQ(driver.TMTouchReset(h), tmex::kPresence);
}

// The first start does not write to a PC's own buses.
TEST_F(Ds2482Bridge, TheFirstStartLeavesAPcsSmbusAlone) {
  StartBed();
  bed->Unplug();
  bed->SetBusName("SMBus I801 adapter at efa0");
  std::string error;
  ASSERT_TRUE(bed->Plug(error)) << error;
  const uint64_t before = bed->Transfers();
  std::vector<std::string> problems;
  EXPECT_TRUE(scan::LookForConverters(driver, problems, kI2cOnly).empty());
  EXPECT_EQ(bed->Transfers(), before);
}

// Each way a board goes wrong: the code TMSetup gives, and what the scan
// tells the user to do about it.
struct Failure {
  const char* name;
  std::function<void(emulator::I2cBed&, std::unique_ptr<WithoutAccess>&)> arrange;
  int16_t port;
  int16_t code;
  const char* says;
};

void PrintTo(const Failure& failure, std::ostream* os) { *os << failure.name; }

class Ds2482Failure : public Ds2482Bridge, public ::testing::WithParamInterface<Failure> {};

TEST_P(Ds2482Failure, TheSetUpGivesItsCodeAndTheScanSaysWhatToDo) {
  const Failure& failure = GetParam();
  StartBed();
  std::unique_ptr<WithoutAccess> locked;
  failure.arrange(*bed, locked);
  const int32_t h = driver.TMExtendedStartSession(failure.port, tmex::kTypeDs2482, 0);
  EXPECT_EQ(driver.TMSetup(h), failure.code);
  driver.ClosePorts();
  std::ostringstream out, err;
  EXPECT_EQ(scan::Run({std::to_string(failure.port), "7"}, driver, out, err), 1);
  EXPECT_NE(err.str().find(failure.says), std::string::npos) << err.str();
  locked.reset();
  if (failure.code != tmex::kErrPortMissing) {
    // Once the cause is gone the same bridge works, without a restart.
    bed->SetSilent(false);
    bed->SetHeldByKernel(false);
    driver.ClosePorts();
    EXPECT_EQ(driver.TMSetup(driver.TMExtendedStartSession(failure.port, tmex::kTypeDs2482, 0)), 1);
  }
}

const Failure kFailures[] = {
    {"NoSuchBus", [](emulator::I2cBed&, std::unique_ptr<WithoutAccess>&) {}, 2, tmex::kErrPortMissing,
     "/dev/i2c-2 does not exist: load the i2c-dev module (sudo modprobe i2c-dev"},
    {"NoPermission",
     [](emulator::I2cBed& bed, std::unique_ptr<WithoutAccess>& locked) {
       bed.OpenToEveryone();
       locked = std::make_unique<WithoutAccess>(bed.NodeInBed());
     },
     1, tmex::kErrPortPermission, "join the i2c group (sudo adduser \"$USER\" i2c"},
    {"NoBridgeAtAnyAddress", [](emulator::I2cBed& bed, std::unique_ptr<WithoutAccess>&) { bed.SetSilent(true); }, 1,
     tmex::kNoAdapter, "no DS2482 answers on /dev/i2c-1 at any of the addresses 18h-1Fh"},
    {"HeldByTheKernelsDriver",
     [](emulator::I2cBed& bed, std::unique_ptr<WithoutAccess>&) { bed.SetHeldByKernel(true); }, 1,
     tmex::kErrPortBusy, "the kernel's ds2482 driver holds the DS2482 on /dev/i2c-1: unbind it"},
    // Another chip's driver at the bridge's address: not a DS2482 to us.
    {"HeldByAnotherChipsDriver",
     [](emulator::I2cBed& bed, std::unique_ptr<WithoutAccess>&) { bed.SetHeldByKernel(true, "jc42"); }, 1,
     tmex::kNoAdapter, "no DS2482 answers on /dev/i2c-1"},
};

INSTANTIATE_TEST_SUITE_P(Boards, Ds2482Failure, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
