// The DS9490 (DS2490) code against the emulated adapter on a umockdev test
// bed, through the real libusb; and the whole program on adapter type 6.

#include <gtest/gtest.h>

#include <QTimer>
#include <chrono>
#include <set>
#include <sstream>

#include "../support/NameDevice.h"
#include "../support/TwoLevels.h"
#include "../support/WithoutAccess.h"
#include "app/Program.h"
#include "../support/OverdriveCycle.h"
#include "ds9490-emulator/UsbBed.h"
#include "scan/Scan.h"
#include "tmex/Driver.h"
#include "tmex/ResultCodes.h"
#include "tmex/adapters/ds9490/Ds2490Master.h"

namespace {

using namespace std::chrono_literals;

class Ds9490 : public ::testing::Test {
 protected:
  void StartBed() {
    bed = std::make_unique<emulator::UsbBed>(options);
    std::string error;
    ASSERT_TRUE(bed->Start(error)) << error;
  }
  int32_t Session(int16_t port = 0) {
    const int32_t h = driver.TMExtendedStartSession(port, tmex::kTypeDs9490, 0);
    EXPECT_GE(h, 1);
    return h;
  }
  int16_t Name(int32_t h, const char* id) { return NameDevice(driver, h, buffer, id); }
  static constexpr const char* kChipId = "0D00000007A35120";

  emulator::Options options;
  std::unique_ptr<emulator::UsbBed> bed;
  tmex::Driver driver;
  std::array<uint8_t, 15362> buffer{};
};

TEST_F(Ds9490, BytesAndBitsReadAndWriteTheConvertersMemory) {
  options.inputs = {1.0, 2.0, 3.0, 4.0};
  StartBed();
  tmex::Ds2490Master master(0);
  ASSERT_EQ(master.Ready(), 1);
  ASSERT_EQ(master.StrongAccess(*tmex::RomFromText(kChipId)), 1);
  // Read Memory from 08h: channel A's control bytes at power-on.
  for (uint8_t b : {0xAA, 0x08, 0x00}) ASSERT_EQ(master.TouchByte(b), b);
  EXPECT_EQ(master.TouchByte(0xFF), 0x08);
  EXPECT_EQ(master.TouchByte(0xFF), 0x8C);
  // Bit by bit: 0x08 again is channel B's first byte, least significant bit first.
  int byte = 0;
  for (int i = 0; i < 8; ++i) byte |= master.TouchBit(true) << i;
  EXPECT_EQ(byte, 0x08);
  EXPECT_EQ(master.TouchBit(false), 0);
  EXPECT_EQ(master.Reset(), 1);
}

// One block I/O for a whole frame, the chip's reset first: Match ROM, Write
// Memory of one byte with its CRC16 and read-back, as the service sends it;
// then a plain block that reads the byte back.
TEST_F(Ds9490, ABlockIsOneExchangeThatTouchesEveryByteInTurn) {
  StartBed();
  tmex::Ds2490Master master(0);
  ASSERT_EQ(master.Ready(), 1);
  const tmex::Rom rom = *tmex::RomFromText(kChipId);
  auto matched = [&rom](std::initializer_list<uint8_t> tail) {
    std::vector<uint8_t> frame{0x55};
    frame.insert(frame.end(), rom.begin(), rom.end());
    frame.insert(frame.end(), tail);
    return frame;
  };
  std::vector<uint8_t> write = matched({0x55, 0x12, 0x00, 0xE3, 0xFF, 0xFF, 0xFF});
  const std::vector<uint8_t> sent = write;
  const uint64_t before = master.Exchanged().roundTrips;
  ASSERT_EQ(master.ResetAndTouchBlock(write), 1);  // presence
  EXPECT_LE(master.Exchanged().roundTrips - before, 20u);  // not three a byte
  EXPECT_TRUE(std::equal(sent.begin(), sent.begin() + 13, write.begin()));
  EXPECT_EQ(write.back(), 0xE3);  // the read-back
  ASSERT_EQ(master.Reset(), 1);
  std::vector<uint8_t> read = matched({0xAA, 0x12, 0x00, 0xFF});
  ASSERT_EQ(master.TouchBlock(read), static_cast<int16_t>(read.size()));
  EXPECT_EQ(read.back(), 0xE3);
}

TEST_F(Ds9490, StrongAccessFindsOnlyTheConverterOnTheNet) {
  options.also = {*tmex::RomFromText("7F000000001B4A20"), *tmex::RomFromText("590000041A2B3C28")};
  StartBed();
  const int32_t h = Session();
  ASSERT_EQ(driver.TMSetup(h), 1);
  ASSERT_EQ(Name(h, kChipId), 1);
  EXPECT_EQ(driver.TMStrongAccess(h, buffer.data()), 1);
  ASSERT_EQ(Name(h, "0E00000007A35120"), 1);  // not on the net
  EXPECT_EQ(driver.TMStrongAccess(h, buffer.data()), 0);
  bed->SetDeviceGone(true);
  ASSERT_EQ(Name(h, kChipId), 1);
  EXPECT_EQ(driver.TMStrongAccess(h, buffer.data()), 0);
  EXPECT_EQ(driver.TMTouchReset(h), 1);  // the others still answer
}

// The chip's own search access, one device a pass: every device on a net
// whose IDs fork at many places, each once.
TEST_F(Ds9490, SearchFindsEveryDeviceWithTheChipsOwnSearch) {
  const std::vector<std::string> more{"7F000000001B4A20", "590000041A2B3C28", "A2000000C0FFEE01",
                                      "B1000000C0FFEE01", "0E00000007A35120"};
  for (const std::string& id : more) options.also.push_back(*tmex::RomFromText(id));
  StartBed();
  const int32_t h = Session();
  ASSERT_EQ(driver.TMSetup(h), 1);
  const uint64_t before = bed->Transfers();
  std::vector<tmex::Rom> found;
  ASSERT_EQ(driver.SearchNet(h, found), 1);
  const uint64_t transfers = bed->Transfers() - before;
  std::set<std::string> ids;
  for (const tmex::Rom& rom : found) ids.insert(tmex::RomToText(rom));
  std::set<std::string> expected(more.begin(), more.end());
  expected.insert(kChipId);
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(found.size(), expected.size());  // none twice
  // A handful of USB transfers per device (40 at most), not hundreds.
  EXPECT_LE(transfers, 40 * found.size());
}

// The service's cycle at overdrive through the chip's speed mode.
TEST_F(Ds9490, TheServiceReadsThreeConvertersAtOverdrive) {
  ThreeConverters(options);
  StartBed();
  tmex::Driver driver;
  ExpectThreeConvertersReadAtOverdrive(driver, 0, tmex::kTypeDs9490,
                                       {&bed->Device(), bed->Converters()[0].get(), bed->Converters()[1].get()},
                                       [this] { return bed->BusTime(); });
}

TEST_F(Ds9490, PortDigitPicksTheAdapterAmongThosePresent) {
  StartBed();
  std::string error;
  ASSERT_TRUE(bed->AddOtherUsbDevice(error)) << error;
  EXPECT_EQ(driver.TMSetup(Session(0)), 1);
  EXPECT_EQ(driver.TMSetup(Session(1)), tmex::kErrPortMissing);  // there is no second DS9490
}

// The adapter named by its USB node (as qm471-scan --device and [port]
// device= give it) is that one; a node with nothing there is missing.
TEST_F(Ds9490, ItsUsbNodeNamesTheAdapter) {
  StartBed();
  std::string error;
  ASSERT_TRUE(bed->AddOtherUsbDevice(error)) << error;
  driver.SetPortDevice(3, "/dev/bus/usb/001/002");
  EXPECT_EQ(driver.TMSetup(Session(3)), 1);
  driver.SetPortDevice(4, "/dev/bus/usb/001/009");
  EXPECT_EQ(driver.TMSetup(Session(4)), tmex::kErrPortMissing);
}

// A byte in EP3 that no command put there would shift every later read by
// one: it costs the transaction it hit, and the next one is right.
TEST_F(Ds9490, AStrayByteInTheReceiveEndpointCostsOneTransactionOnly) {
  StartBed();
  int32_t h = Session();
  ASSERT_EQ(driver.TMSetup(h), 1);
  ASSERT_EQ(Name(h, kChipId), 1);
  bed->AddStrayByte(0x5A);
  EXPECT_NE(driver.TMStrongAccess(h, buffer.data()), 1);
  int found = 0;
  for (int i = 0; i < 10; ++i) {
    h = Session();
    if (driver.TMSetup(h) == 1 && driver.TMStrongAccess(h, buffer.data()) == 1) ++found;
    driver.TMEndSession(h);
  }
  EXPECT_EQ(found, 10);
}

TEST_F(Ds9490, UnreadableAdapterGivesThePermissionCode) {
  StartBed();
  bed->OpenToEveryone();
  {
    const WithoutAccess locked(bed->NodeInBed());
    EXPECT_EQ(driver.TMSetup(Session()), tmex::kErrPortPermission);
    std::ostringstream out, err;
    EXPECT_EQ(scan::Run({"0", "6"}, driver, out, err), 1);
    EXPECT_NE(err.str().find("install the udev rule 60-qm471-ds9490.rules"), std::string::npos) << err.str();
  }
  EXPECT_EQ(driver.TMSetup(Session()), 1);  // the file's mode alone made the difference
}

TEST_F(Ds9490, ScanSaysWhenNoDs9490IsThere) {
  StartBed();
  std::ostringstream out, err;
  EXPECT_EQ(scan::Run({"1", "6"}, driver, out, err), 1);
  EXPECT_EQ(err.str(),
            "qm471-scan: no DS9490 number 1 (USB): plug the adapter in, or check the port digit "
            "(lsusb -d 04fa:2490 lists them)\n");
}

TEST(WholeProgramOnUsb, LogsTheConvertersInputs) {
  TempWorkDir dir("usb");
  dir.WriteIni("0", "6", "0D00000007A35120");
  emulator::Options options;
  options.inputs = kFirstLevel;
  emulator::UsbBed bed(options);
  std::string error;
  ASSERT_TRUE(bed.Start(error)) << error;
  tmex::Driver driver;
  ExpectTwoLevelsLogged(driver, bed.Net(), bed.Device());
}

}  // namespace
