#include <algorithm>

#include "../support/LinkFixture.h"
#include "Sequences.h"
#include "ds2450/Adc.h"

namespace {

class ReadAdcTest : public LinkFixture {
 protected:
  ReadAdcTest() {
    // The read transaction's FFh touches give 0x10, 0x11, ... in order; the
    // completion wait (after the convert command's two CRC bytes) reads
    // `waitAnswers` first, then 255.
    tmex.touch = [this](int16_t byte) -> int16_t {
      if (byte == 0xAA) reading_ = true;
      if (byte == 0x3C) crcBytes_ = 2;
      if (byte != 0xFF) return byte;
      if (crcBytes_ > 0) return static_cast<int16_t>(0xC0 + --crcBytes_);
      if (!reading_) {
        if (!waitAnswers.empty()) {
          const int16_t v = waitAnswers.front();
          waitAnswers.erase(waitAnswers.begin());
          return v;
        }
        return 255;
      }
      return static_cast<int16_t>(0x10 + readIndex_++);
    };
    st.AdcValue = {9, 9, 9, 9};
  }

  long Count(const std::string& entry) const {
    return std::count(journal.begin(), journal.end(), entry);
  }

  Journal ReadTransaction(int32_t h) const {
    Journal j{"Access(" + FakeTmex::N(h) + ")"};
    Append(j, Touches(h, {0xAA, 0x00, 0x00}));
    for (int i = 0; i < 10; ++i) j.push_back("Touch(" + FakeTmex::N(h) + ",FF)");
    j.push_back("Reset(" + FakeTmex::N(h) + ")");
    return j;
  }

  std::vector<int16_t> waitAnswers;

 private:
  bool reading_ = false;
  int crcBytes_ = 0;
  int readIndex_ = 0;
};

TEST_F(ReadAdcTest, NormalRoadExactSequenceAndHighBytes) {
  ReadAdc(link);
  Journal j{"Start(2,5,0)", "Setup(7)", kRomCall7, "Valid(7)", "Access(7)"};
  Append(j, Touches(7, {0x3C, 0x0F, 0x00}));
  j.push_back("Valid(7)");
  Append(j, Touches(7, {0xFF, 0xFF}));
  j.push_back("Valid(7)");
  Append(j, Touches(7, {0xFF}));
  j.push_back("Reset(7)");
  Append(j, ReadTransaction(7));
  j.push_back("End(7)");
  EXPECT_EQ(journal, j);
  EXPECT_EQ(ui.pumps, 0);
  // The 5th, 7th, 9th and 11th touches of the read transaction.
  EXPECT_EQ(st.AdcValue, (std::array<int32_t, 4>{0x11, 0x13, 0x15, 0x17}));
}

TEST_F(ReadAdcTest, BusyPollsRunThePumpBetweenTries) {
  waitAnswers = {0, 0, 0};
  ReadAdc(link);
  EXPECT_EQ(ui.pumps, 3);
  EXPECT_EQ(Count("Pump"), 3);
}

TEST_F(ReadAdcTest, FailedReadSelectionGivesZerosSilently) {
  tmex.script["Access"] = {1, 0};
  ReadAdc(link);
  EXPECT_EQ(st.AdcValue, (std::array<int32_t, 4>{0, 0, 0, 0}));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(journal.back(), "End(7)");
  EXPECT_EQ(Count("Touch(7,AA)"), 0);
}

TEST_F(ReadAdcTest, FailedConvertSelectionStillResetsAndReads) {
  tmex.script["Access"] = {0};
  tmex.script["Reset"] = {0};
  ReadAdc(link);
  Journal j{"Start(2,5,0)", "Setup(7)", kRomCall7, "Valid(7)", "Access(7)", "Reset(7)",
            "Box: Problem at TMTouchRest of Call for Convert 0 at location246"};
  Append(j, ReadTransaction(7));
  j.push_back("End(7)");
  EXPECT_EQ(journal, j);
  EXPECT_EQ(st.AdcValue, (std::array<int32_t, 4>{0x11, 0x13, 0x15, 0x17}));
}

TEST_F(ReadAdcTest, FailedStartReportsAndKeepsThePreviousReading) {
  tmex.script["Start"] = {0, 0};
  tmex.script["Setup"] = {-13};
  tmex.script["Rom"] = {-13};
  tmex.script["Valid"] = {0};
  ReadAdc(link);
  EXPECT_EQ(journal,
            (Journal{"Start(2,5,0)",
                     "Box: TMExtendedStartSession once at CC835 reported problem:  0 at location143",
                     "Setup(0)",
                     "Box: Be sure you have the right Port Number and Adapter Type specified in "
                     "the .ini file. TMSetUp once at CC842 reported problem:  -13 at location145",
                     "Rom(0,204A1B000000007F)", "Box: CC TMRom reported problem:  -13 at location146",
                     "Valid(0)",
                     "Box: Something made session invalid at check 241. Problem was: 0. "
                     "Re-establishing.",
                     "Start(2,5,0)"}));
  EXPECT_EQ(st.AdcValue, (std::array<int32_t, 4>{9, 9, 9, 9}));
}

TEST_F(ReadAdcTest, NegativeTouchResultIsStoredAsIs) {
  int ffAfterRead = 0;
  bool reading = false;
  tmex.touch = [&](int16_t byte) -> int16_t {
    if (byte == 0xAA) reading = true;
    if (byte != 0xFF) return byte;
    if (!reading) return 255;
    return ++ffAfterRead == 2 ? -30 : 200;
  };
  ReadAdc(link);
  EXPECT_EQ(st.AdcValue, (std::array<int32_t, 4>{-30, 200, 200, 200}));
}

TEST_F(ReadAdcTest, ResetTwoCountsAsSuccess) {
  tmex.defaults["Reset"] = 2;
  ReadAdc(link);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(journal.back(), "End(7)");
}

TEST_F(ReadAdcTest, FailedReadResetIsReportedAt115) {
  tmex.script["Reset"] = {1, -30};
  ReadAdc(link);
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{"Problem at TMTouchRest of set up ADC -30 at location115"}));
}

TEST_F(ReadAdcTest, PendingErrorSkipsTheEndAndShowsItBeforeTheValuesLand) {
  st.ErrText = "L27ba9";
  st.ErrCode = -13;
  std::array<int32_t, 4> atBox{};
  ui.onMessage = [&](const std::string&) { atBox = st.AdcValue; };
  ReadAdc(link);
  EXPECT_EQ(Count("End(7)"), 0);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"String: L27ba9 Dallas: -13"}));
  EXPECT_EQ(atBox, (std::array<int32_t, 4>{9, 9, 9, 9}));
  EXPECT_EQ(st.AdcValue, (std::array<int32_t, 4>{0x11, 0x13, 0x15, 0x17}));
}

TEST_F(ReadAdcTest, SessionReplacedDuringConvertGoesOnWithTheNewHandle) {
  tmex.script["Valid"] = {1, 0};  // invalid at 142
  tmex.script["Start"] = {7, 8};
  ReadAdc(link);
  EXPECT_EQ(Count("Touch(8,FF)"), 2 + 1 + 10);
  EXPECT_EQ(journal.back(), "End(8)");
}

TEST_F(ReadAdcTest, WaitThatNeverEndsIsCutAtTheLimitAndTheReadingGoesOn) {
  waitAnswers.assign(100000, 0);
  ui.onPump = [this] { clock.now += std::chrono::milliseconds(1); };
  ReadAdc(link);
  EXPECT_GE(ui.pumps, 49);
  EXPECT_LE(ui.pumps, 51);
  // After the wait: the reset, the full read transaction and the end.
  const auto reset = std::find(journal.begin(), journal.end(), "Reset(7)");
  ASSERT_NE(reset, journal.end());
  Journal rest(reset + 1, journal.end());
  Journal expected = ReadTransaction(7);
  expected.push_back("End(7)");
  EXPECT_EQ(rest, expected);
}

TEST_F(ReadAdcTest, WaitWithANegativeTouchIsCutToo) {
  tmex.touch = [](int16_t byte) -> int16_t { return byte == 0xFF ? -30 : byte; };
  ui.onPump = [this] { clock.now += std::chrono::milliseconds(5); };
  ReadAdc(link);
  EXPECT_EQ(ui.pumps, 10);
  EXPECT_EQ(st.AdcValue, (std::array<int32_t, 4>{-30, -30, -30, -30}));
}

}  // namespace
