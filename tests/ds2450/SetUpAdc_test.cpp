/*
 * Runs SetUpAdc against a scripted driver with a fake converter attached, then checks the journal
 * of driver calls, the messages shown and the state left in st. Scripts and noise have to be set
 * before SetUpAdc(link), because that one call runs the session from start to end. The earlier
 * tests fix the call order and the number of attempts; the later ones spoil written bits and look
 * at what the converter's memory holds afterwards. gtest builds a new fixture for each test, so
 * nothing scripted carries over.
 */
#include <algorithm>

#include "../support/FakeConverter.h"
#include "../support/LinkFixture.h"
#include "Sequences.h"
#include "ds2450/Adc.h"

namespace {

const char* const kResetReport = "Problem at TMTouchRest of set up ADC 0 at location115";

class SetUpAdcTest : public LinkFixture {
 protected:
  SetUpAdcTest() { converter.Attach(tmex); }
  // One session and one ROM call serve both writes, and each write has its own Valid, Access and
  // closing Reset. A single retry adds entries, so equality with this journal also proves that
  // nothing was sent twice.
  Journal NormalRoad() const {
    Journal j{"Start(2,5,0)", "Setup(7)", kRomCall7, "Valid(7)", "Access(7)"};
    Append(j, ChannelWriteBytes(7));
    Append(j, {"Reset(7)", "Valid(7)", "Access(7)"});
    Append(j, PowerWriteBytes(7));
    Append(j, {"Reset(7)", "End(7)"});
    return j;
  }
  long Count(const std::string& entry) const {
    return std::count(journal.begin(), journal.end(), entry);
  }

  FakeConverter converter;
};

TEST_F(SetUpAdcTest, NormalRoadSendsBothWritesOnce) {
  SetUpAdc(link);
  EXPECT_EQ(journal, NormalRoad());
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(st.LastResult, 1);
  EXPECT_EQ(st.ErrText, "");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(st.RomWords[i], st.ChipRom[i]);
}

TEST_F(SetUpAdcTest, ResetTwoEndsALoopLikeOne) {
  // One value for each write's Reset.
  tmex.script["Reset"] = {2, 2};
  SetUpAdc(link);
  EXPECT_EQ(journal, NormalRoad());
}

TEST_F(SetUpAdcTest, ResetZeroEveryTimeGivesFiveAttemptsPerWriteAndTenReports) {
  // A default answers every Reset, where a script covers only the calls it lists. Two writes of
  // five attempts each give the 10 selections and 10 reports.
  tmex.defaults["Reset"] = 0;
  SetUpAdc(link);
  EXPECT_EQ(Count("Access(7)"), 10);
  EXPECT_EQ(Count("Box: " + std::string(kResetReport)), 10);
  EXPECT_EQ(ui.messages.size(), 10u);
  EXPECT_EQ(journal.back(), "End(7)");
  EXPECT_EQ(st.RetryCount, 5);
}

TEST_F(SetUpAdcTest, FirstSelectionFailingEndsThatWriteAtOnce) {
  // The 0 goes to the channel write, which stops without a touch, a Reset or a message. The second
  // Valid and Access belong to the power write, which runs as usual.
  tmex.script["Access"] = {0};
  SetUpAdc(link);
  Journal j{"Start(2,5,0)", "Setup(7)", kRomCall7, "Valid(7)", "Access(7)", "Valid(7)",
            "Access(7)"};
  Append(j, PowerWriteBytes(7));
  Append(j, {"Reset(7)", "End(7)"});
  EXPECT_EQ(journal, j);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(SetUpAdcTest, InvalidSessionBeforeALoopAndEverySelectionFailing) {
  // The check at 41 finds the session gone and starts a new one (handle 8);
  // LastResult then holds 0, so the loop runs all five attempts.
  tmex.script["Valid"] = {0};
  // Two different handles, so that each journal entry shows which session it was made in.
  tmex.script["Start"] = {7, 8};
  tmex.script["Access"] = {0, 0, 0, 0, 0};
  SetUpAdc(link);
  EXPECT_EQ(Count("Access(8)"), 6);  // five failed, then the power write
  EXPECT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0], "Something made session invalid at check 41. Problem was: 0. "
                            "Re-establishing.");
  EXPECT_EQ(journal.back(), "End(8)");
}

TEST_F(SetUpAdcTest, FailedStartGivesReports113Then115AndNothingElse) {
  tmex.script["Start"] = {-4};
  SetUpAdc(link);
  // Setup is not in the journal, so the -4 in the second report is still the result of the start.
  EXPECT_EQ(journal,
            (Journal{"Start(2,5,0)",
                     "Box: TMExtendedStartSession once at GCV835 reported problem:  -4 at "
                     "location113",
                     "Box: Be sure you have the right Port Number and Adapter Type specified in "
                     "the .ini file. TMSetUp once at GCV842 reported problem:  -4 at location115"}));
}

TEST_F(SetUpAdcTest, FailedNetSetUpShowsTheUsableHandleThenTheSetUpResult) {
  // The start succeeds here, so the 7 in the first report is its handle; the 3 in the second is
  // the failure.
  tmex.script["Setup"] = {3};
  SetUpAdc(link);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{
                         "TMExtendedStartSession once at GCV835 reported problem:  7 at location113",
                         "Be sure you have the right Port Number and Adapter Type specified in the "
                         ".ini file. TMSetUp once at GCV842 reported problem:  3 at location115"}));
  EXPECT_EQ(st.ErrText, "L27ba8- MicroLan does not exist.");
}

TEST_F(SetUpAdcTest, FailedRomIsReportedAndBothWritesAreStillAttempted) {
  tmex.script["Rom"] = {-1};
  SetUpAdc(link);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"GCVTMRom reported problem:  -1 at location116"}));
  EXPECT_EQ(Count("Access(7)"), 2);
  // 0x40 occurs only among the power write's bytes, so this one touch shows that the write went
  // out, and once.
  EXPECT_EQ(Count("Touch(7,40)"), 1);
}

TEST_F(SetUpAdcTest, FailedEndShowsTheClosingMessage) {
  tmex.script["End"] = {-13};
  SetUpAdc(link);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{"String: L27ba9 Dallas: -13"}));
}

TEST_F(SetUpAdcTest, PendingErrorSkipsTheStartAndShowsBothReports) {
  st.ErrText = "L27ba9";
  st.ErrCode = -13;
  // A handle is present, yet the call count of zero shows that not even an End is sent for it.
  st.SessionHandle = 5;
  SetUpAdc(link);
  EXPECT_EQ(tmex.CallCount(), 0u);
  EXPECT_EQ(ui.messages.size(), 2u);
}

// A bit pulled low in one written byte: the converter's CRC16 and read-back
// show it, and that write is sent again, whole.
struct NoiseCase {
  const char* name;
  int byte;  // among the data bytes written: 0-7 page 1, 8 the power byte
  // The bits that are 0 here are pulled low: 0xFE turns 0x01 into 0x00, and 0xBF turns 0x40 into
  // 0x00.
  uint8_t mask;
  uint8_t address;
  uint8_t value;
};
// gtest finds this by argument-dependent lookup and prints the case's name in place of its raw
// bytes.
void PrintTo(const NoiseCase& c, std::ostream* os) { *os << c.name; }

class SetUpAdcNoise : public SetUpAdcTest, public ::testing::WithParamInterface<NoiseCase> {};

TEST_P(SetUpAdcNoise, IsCaughtAndTheWriteRepeated) {
  converter.writeNoise = {{GetParam().byte, GetParam().mask}};
  SetUpAdc(link);
  // Two writes and one repeat.
  EXPECT_EQ(Count("Access(7)"), 3);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_TRUE(st.ConverterSetUp);
  EXPECT_EQ(converter.Memory(GetParam().address), GetParam().value);
}

// The lambda's result becomes part of each test's name, so the case names must be unique and
// without spaces.
INSTANTIATE_TEST_SUITE_P(
    WrittenBits, SetUpAdcNoise,
    ::testing::Values(NoiseCase{"ChannelARangeTo2V56", 1, 0xFE, 0x09, 0x01},
                      NoiseCase{"ChannelBRangeTo2V56", 3, 0xFE, 0x0B, 0x01},
                      NoiseCase{"ChannelDTo0Bits", 6, 0xF7, 0x0E, 0x08},
                      NoiseCase{"PowerFromTheBus", 8, 0xBF, 0x1C, 0x40}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SetUpAdcTest, AConverterThatNeverTakesItsSettingsIsSaidOnceAndLeftNotSetUp) {
  st.ChipIdText = "7F000000001B4A20";
  // The byte index runs on across attempts, and each attempt sends all eight page bytes: 3, 11,
  // 19, 27 and 35 are the same byte, at 0x0B, in all five.
  for (int attempt = 0; attempt < 5; ++attempt) converter.writeNoise.push_back({8 * attempt + 3, 0xFE});
  SetUpAdc(link);
  // Five attempts at the channel page, then the power write, which is still made and succeeds the
  // first time.
  EXPECT_EQ(Count("Access(7)"), 5 + 1);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{NotTakingSettingsMessage(st)}));
  EXPECT_NE(NotTakingSettingsMessage(st).find("IDA:7F000000001B4A20"), std::string::npos);
  EXPECT_FALSE(st.ConverterSetUp);
  EXPECT_EQ(converter.Memory(0x0B), 0x00);  // what it holds: why nothing it reads is used
}

}  // namespace
