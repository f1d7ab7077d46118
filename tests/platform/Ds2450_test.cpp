/*
 * Tests the simulated DS2450 converter at the level of bytes on the bus. Commands go through the
 * fixture's Select, Touch and Read, while the chip object is also asked directly for its memory,
 * results and alarm state at the current bus time. A conversion advances as the master spends read
 * slots, so a test has to keep reading until the converter answers FFh before it looks at final
 * results.
 */
#include "NetFixture.h"

namespace {

using std::chrono::microseconds;

class Ds2450Test : public NetFixture {
 protected:
  // All four channels at `control` / `range` bytes, VCC byte as given.
  void Configure(uint8_t control, uint8_t range, uint8_t vcc) {
    // One Write Memory command covers 08h to 0Fh, control and range byte by turns. After each data
    // byte the chip sends two CRC bytes and the stored byte, and Read(3) must take them before the
    // next byte can be written.
    Select(rom);
    Touch({0x55, 0x08, 0x00});
    for (int ch = 0; ch < 4; ++ch) {
      Touch({control});
      Read(3);
      Touch({range});
      Read(3);
    }
    WriteOne(0x1C, vcc);
  }
  // Sends Convert, reads its CRC, then counts busy read slots until done.
  int Convert(uint8_t mask, uint8_t control) {
    Select(rom);
    Touch({0x3C, mask, control});
    const auto crc = Read(2);
    EXPECT_EQ(Inverted(crc), Crc({0x3C, mask, control}));
    // Counts whole bytes of eight slots, not single slots. 0 means that the very first byte was
    // already FFh.
    int busy = 0;
    while (master.TouchByte(0xFF) != 0xFF) ++busy;
    return busy;
  }
  // Returns the four channel results, two bytes each with the low byte first. The page's CRC is
  // left unread.
  std::vector<uint8_t> ReadPage0() {
    Select(rom);
    Touch({0xAA, 0x00, 0x00});
    return Read(8);
  }
};

TEST_F(Ds2450Test, WriteMemoryCrcOfFirstAndLaterByteAndReadBack) {
  Select(rom);
  Touch({0x55, 0x08, 0x00, 0x08});
  auto reply = Read(3);
  EXPECT_EQ(Inverted(reply), Crc({0x55, 0x08, 0x00, 0x08}));
  EXPECT_EQ(reply[2], 0x08);
  Touch({0x01});
  reply = Read(3);
  EXPECT_EQ(Inverted(reply), Crc({0x01}, 0x0009));  // register loaded with the new address
  EXPECT_EQ(reply[2], 0x01);
  EXPECT_EQ(chip->Memory(0x09, Now()), 0x01);
}

TEST_F(Ds2450Test, ReadOnlyBytesKeepTheirValue) {
  for (uint8_t address : {0x00, 0x07, 0x18, 0x1F}) {
    const uint8_t before = chip->Memory(address, Now());
    // The exclusive-or makes the written byte differ from the stored one, so an accepted write
    // could not go unnoticed. The echo shows what memory holds, not what was sent.
    const auto reply = WriteOne(address, static_cast<uint8_t>(before ^ 0x5A));
    EXPECT_EQ(reply[2], before) << int(address);
    EXPECT_EQ(chip->Memory(address, Now()), before);
  }
  // Bits that always read 0 in the control bytes.
  EXPECT_EQ(WriteOne(0x08, 0xFF)[2], 0xCF);
}

TEST_F(Ds2450Test, ReadMemoryCrcAtTheEndOfTheFirstAndOfALaterPage) {
  Select(rom);
  Touch({0xAA, 0x00, 0x00});
  const auto page0 = Read(8);
  const auto crc0 = Read(2);
  uint16_t crc = Crc({0xAA, 0x00, 0x00});
  for (uint8_t b : page0) crc = tmex::Crc16(crc, b);
  EXPECT_EQ(Inverted(crc0), crc);

  const auto page1 = Read(8);
  EXPECT_EQ(page1, (std::vector<uint8_t>{0x08, 0x8C, 0x08, 0x8C, 0x08, 0x8C, 0x08, 0x8C}));
  const auto crc1 = Read(2);
  // Only the first page's CRC includes the command and address; for later pages it starts again
  // from 0.
  crc = 0;
  for (uint8_t b : page1) crc = tmex::Crc16(crc, b);
  EXPECT_EQ(Inverted(crc1), crc);

  const auto page2 = Read(8);
  EXPECT_EQ(page2, (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF}));
}

TEST_F(Ds2450Test, ReadFromMidPageAndPastTheEnd) {
  Select(rom);
  // From 1Ch, four bytes remain up to 1Fh, the end of memory. The CRC follows them, and after that
  // the bus reads as ones.
  Touch({0xAA, 0x1C, 0x00});
  const auto data = Read(4);
  EXPECT_EQ(data[0], 0x00);  // VCC byte at power-on
  const auto crc = Read(2);
  uint16_t expected = Crc({0xAA, 0x1C, 0x00});
  for (uint8_t b : data) expected = tmex::Crc16(expected, b);
  EXPECT_EQ(Inverted(crc), expected);
  EXPECT_EQ(Read(3), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF}));
}

TEST_F(Ds2450Test, EightBitConversionOnTheFiveVoltRangeWithBusySlots) {
  Configure(0x08, 0x01, 0x40);
  const double volts[4] = {0.0, 1.0, 2.55, 5.2};
  for (int ch = 0; ch < 4; ++ch) chip->SetInput(ch, volts[ch]);
  const auto start = Now();
  const int busy = Convert(0x0F, 0x00);
  EXPECT_GT(busy, 0);
  EXPECT_GE(Now() - start, chip->ConversionTime(0x0F));
  EXPECT_EQ(chip->ConversionTime(0x0F), microseconds(4 * 8 * 80 + 160));
  const auto page = ReadPage0();
  // Counts are volts / 5.12 * 256, cut to a whole number: 1.0 V gives 50, and 2.55 V gives 127.5,
  // stored as 127. 5.2 V lies above the range and stays at 255. An 8-bit result fills the high
  // byte and leaves the low byte 0.
  EXPECT_EQ(page, (std::vector<uint8_t>{0x00, 0, 0x00, 50, 0x00, 127, 0x00, 255}));
}

TEST_F(Ds2450Test, SixteenBitConversionOnTheLowRange) {
  Configure(0x00, 0x00, 0x40);
  chip->SetInput(0, 1.0);
  chip->SetInput(1, 0.0);
  chip->SetInput(2, 2.56);
  chip->SetInput(3, 0.32);
  EXPECT_EQ(chip->ConversionTime(0x0F), microseconds(4 * 16 * 80 + 160));
  Convert(0x0F, 0x00);
  // Here the scale is volts / 2.56 * 65536, so 1.0 V gives 25600 and 0.32 V gives 8192. 2.56 V
  // would give 65536, one too many for 16 bits, and is held at FFFFh.
  EXPECT_EQ(chip->Result(0, Now()), 25600);
  EXPECT_EQ(chip->Result(1, Now()), 0);
  EXPECT_EQ(chip->Result(2, Now()), 0xFFFF);
  EXPECT_EQ(chip->Result(3, Now()), 8192);
}

TEST_F(Ds2450Test, PresetsApplyBeforeTheConversionLands) {
  Configure(0x08, 0x01, 0x40);
  chip->SetInput(0, 1.0);
  chip->SetInput(1, 1.0);
  Select(rom);
  Touch({0x3C, 0x03, 0x09});  // A: 01, preset to 0s; B: 10, preset to 1s
  Read(2);
  // The conversion is still running here, so the presets show. Reading on until FFh lets time
  // pass, and then both channels hold 50 in the high byte.
  EXPECT_EQ(chip->Result(0, Now()), 0x0000);
  EXPECT_EQ(chip->Result(1, Now()), 0xFFFF);
  while (master.TouchByte(0xFF) != 0xFF) {
  }
  EXPECT_EQ(chip->Result(0, Now()), 50 << 8);
  EXPECT_EQ(chip->Result(1, Now()), 50 << 8);
}

TEST_F(Ds2450Test, BusPoweredDeviceGivesNoBusySignal) {
  Configure(0x08, 0x01, 0x00);
  // Without 40h in the VCC byte the chip counts as bus powered, and the first byte read is already
  // FFh.
  EXPECT_EQ(Convert(0x0F, 0x00), 0);
}

TEST_F(Ds2450Test, PorAtPowerOnClearedByWritingZero) {
  EXPECT_EQ(chip->Memory(0x09, Now()) & 0x80, 0x80);
  EXPECT_TRUE(chip->Alarmed(Now()));
  // Writing 1 cannot set it again once cleared.
  EXPECT_EQ(WriteOne(0x09, 0x01)[2], 0x01);
  EXPECT_EQ(WriteOne(0x09, 0x81)[2], 0x01);
  // Each channel has its own power-on flag, and one left set would keep the chip alarmed. Channel
  // A's was cleared above.
  for (uint8_t a : {0x0B, 0x0D, 0x0F}) WriteOne(a, 0x01);
  EXPECT_FALSE(chip->Alarmed(Now()));
}

TEST_F(Ds2450Test, VccByteIsWritableAndReadBack) {
  EXPECT_EQ(chip->Memory(0x1C, Now()), 0x00);
  const auto reply = WriteOne(0x1C, 0x40);
  EXPECT_EQ(Inverted(reply), Crc({0x55, 0x1C, 0x00, 0x40}));
  EXPECT_EQ(reply[2], 0x40);
}

TEST_F(Ds2450Test, AlarmFlagsFollowTheThresholds) {
  // Bit 7 is 0 in this range byte, which clears the power-on flags. Left set, they would make
  // Alarmed true whatever the thresholds say.
  Configure(0x08, 0x01 | 0x04 | 0x08, 0x40);  // both alarms enabled, POR cleared
  WriteOne(0x10, 40);   // A low threshold
  WriteOne(0x11, 60);   // A high threshold
  chip->SetInput(0, 0.2);  // 10 counts: below low
  chip->SetInput(1, 1.0);  // B thresholds 0..FF: no alarm
  chip->SetInput(2, 1.0);
  chip->SetInput(3, 1.0);
  Convert(0x0F, 0x00);
  EXPECT_EQ(chip->Memory(0x09, Now()) & 0x30, 0x10);
  EXPECT_TRUE(chip->Alarmed(Now()));
  chip->SetInput(0, 2.0);  // 100 counts: above high
  Convert(0x01, 0x00);
  // Of the bits in 30h, 10h marks a result below the low threshold and 20h one above the high. The
  // new conversion of channel A replaces the earlier low flag instead of adding to it.
  EXPECT_EQ(chip->Memory(0x09, Now()) & 0x30, 0x20);
}

}  // namespace
