/*
 * Runs ReadAdc against a scripted adapter and a simulated converter, and checks the journal of
 * adapter calls, the message boxes, the values left in st.AdcValue and the ConverterSetUp flag.
 * The fixture joins the converter to tmex and starts from an old reading on a converter already
 * set up, so a test changes just what it is about: a result queue in tmex.script, a fault list in
 * converter or a field of st. These must be in place before ReadAdc is called. Expected journals
 * are joined from the transaction builders and the session calls around them, and three
 * parameterized suites repeat one check over a table of cases.
 */
#include <algorithm>
#include <functional>

#include "../support/FakeConverter.h"
#include "../support/LinkFixture.h"
#include "Sequences.h"
#include "ds2450/Adc.h"

namespace {

class ReadAdcTest : public LinkFixture {
 protected:
  ReadAdcTest() {
    converter.Attach(tmex);
    // Nines occur in neither kReadings nor kZeros, so an untouched reading can be told from a new
    // one and from a dropped one.
    st.AdcValue = {9, 9, 9, 9};
    st.ConverterSetUp = true;
    // The text holds the ROM bytes last to first: the Rom call expected in the failed-start test
    // has them as 204A1B000000007F.
    st.ChipIdText = "7F000000001B4A20";
  }

  // Compares whole entries, handle included, so touches on session 7 and on session 8 are counted
  // apart.
  long Count(const std::string& entry) const {
    return std::count(journal.begin(), journal.end(), entry);
  }

  // Page 0, its CRC16, and channel A's two control bytes on page 1.
  static Journal ReadTransaction(int32_t h) {
    Journal j{"Access(" + FakeTmex::N(h) + ")"};
    Append(j, Touches(h, {0xAA, 0x00, 0x00}));
    // Each FF clocks one byte in. Counted from 0, bytes 0 to 7 are the page, 8 and 9 its CRC, 10
    // and 11 the control bytes; converter.readFaults uses the same places.
    for (int i = 0; i < 12; ++i) j.push_back("Touch(" + FakeTmex::N(h) + ",FF)");
    j.push_back("Reset(" + FakeTmex::N(h) + ")");
    return j;
  }
  static Journal ConvertTransaction(int32_t h) {
    Journal j{"Access(" + FakeTmex::N(h) + ")"};
    Append(j, Touches(h, {0x3C, 0x0F, 0x00}));
    // The session is checked after the command bytes and again after the two CRC bytes, so a
    // handle may change between these touches.
    j.push_back("Valid(" + FakeTmex::N(h) + ")");
    Append(j, Touches(h, {0xFF, 0xFF}));
    j.push_back("Valid(" + FakeTmex::N(h) + ")");
    // A single poll, for a converter that is already done. Every busy answer adds another poll,
    // with a pump before it.
    Append(j, Touches(h, {0xFF}));
    j.push_back("Reset(" + FakeTmex::N(h) + ")");
    return j;
  }

  // The high bytes of four results stored low byte first: page bytes 1, 3, 5 and 7, which are
  // touches 5, 7, 9 and 11 once the three command bytes are counted.
  static constexpr std::array<int32_t, 4> kReadings{0x11, 0x13, 0x15, 0x17};
  static constexpr std::array<int32_t, 4> kZeros{0, 0, 0, 0};
  FakeConverter converter;
};

TEST_F(ReadAdcTest, NormalRoadExactSequenceAndHighBytes) {
  EXPECT_TRUE(ReadAdc(link));
  Journal j{"Start(2,5,0)", "Setup(7)", kRomCall7, "Valid(7)"};
  Append(j, ConvertTransaction(7));
  Append(j, ReadTransaction(7));
  j.push_back("End(7)");
  EXPECT_EQ(journal, j);
  EXPECT_EQ(ui.pumps, 0);
  // The 5th, 7th, 9th and 11th touches of the read transaction.
  EXPECT_EQ(st.AdcValue, kReadings);
  EXPECT_TRUE(st.ConverterSetUp);
}

TEST_F(ReadAdcTest, BusyPollsRunThePumpBetweenTries) {
  // Three zero answers mean three pumps; the fourth poll finds the conversion done and ends the
  // wait without another.
  converter.busy = {0, 0, 0};
  EXPECT_TRUE(ReadAdc(link));
  EXPECT_EQ(ui.pumps, 3);
  EXPECT_EQ(Count("Pump"), 3);
}

TEST_F(ReadAdcTest, ConverterNotSetUpGetsBothWritesBeforeTheConversion) {
  st.ConverterSetUp = false;
  EXPECT_TRUE(ReadAdc(link));
  // Each of the two writes needs its own selection, so the first ends with a reset and a session
  // check before the second Access.
  Journal j{"Start(2,5,0)", "Setup(7)", kRomCall7, "Valid(7)", "Valid(7)", "Access(7)"};
  Append(j, ChannelWriteBytes(7));
  Append(j, {"Reset(7)", "Valid(7)", "Access(7)"});
  Append(j, PowerWriteBytes(7));
  j.push_back("Reset(7)");
  Append(j, ConvertTransaction(7));
  Append(j, ReadTransaction(7));
  j.push_back("End(7)");
  EXPECT_EQ(journal, j);
  EXPECT_TRUE(st.ConverterSetUp);
  EXPECT_EQ(st.AdcValue, kReadings);
}

TEST_F(ReadAdcTest, FailedReadSelectionGivesZerosAndSaysOnceThatTheConverterDoesNotAnswer) {
  // The convert's selection succeeds and the read's fails, so the read command AA must not go out
  // at all.
  tmex.script["Access"] = {1, 0};
  EXPECT_FALSE(ReadAdc(link));
  EXPECT_EQ(st.AdcValue, kZeros);
  EXPECT_EQ(Boxes(), (std::vector<std::string>{NotAnsweringMessage(st)}));
  EXPECT_NE(NotAnsweringMessage(st).find("IDA:7F000000001B4A20"), std::string::npos);
  EXPECT_NE(NotAnsweringMessage(st).find("line 4 of QM471ini.txt"), std::string::npos);
  EXPECT_EQ(journal.back(), "End(7)");
  EXPECT_EQ(Count("Touch(7,AA)"), 0);
  EXPECT_FALSE(st.ConverterSetUp);
}

TEST_F(ReadAdcTest, FailedConvertSelectionStillResetsAndReads) {
  tmex.script["Access"] = {0};
  tmex.script["Reset"] = {0};
  ReadAdc(link);
  // No touch stands between Access and Reset: an unanswered selection sends no convert command,
  // yet the read transaction still runs in full.
  Journal j{"Start(2,5,0)", "Setup(7)", kRomCall7, "Valid(7)", "Access(7)", "Reset(7)",
            "Box: Problem at TMTouchRest of Call for Convert 0 at location246"};
  Append(j, ReadTransaction(7));
  j.push_back("Box: " + NotAnsweringMessage(st));
  j.push_back("End(7)");
  EXPECT_EQ(journal, j);
  EXPECT_FALSE(st.ConverterSetUp);
}

TEST_F(ReadAdcTest, FailedStartReportsAndKeepsThePreviousReading) {
  // Two failures are needed, one for the first start and one for the new start that the failed
  // Valid check brings about.
  tmex.script["Start"] = {0, 0};
  tmex.script["Setup"] = {-13};
  tmex.script["Rom"] = {-13};
  tmex.script["Valid"] = {0};
  EXPECT_FALSE(ReadAdc(link));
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
  // Without a session the old values stay; zeros are for a reading that was begun and then
  // dropped.
  EXPECT_EQ(st.AdcValue, (std::array<int32_t, 4>{9, 9, 9, 9}));
  EXPECT_FALSE(st.ConverterSetUp);
}

// Whatever may have cost the converter its settings sends the next reading
// through the set-up.
struct FaultCase {
  const char* name;
  const char* op;
  // Used up one per call, in order; later calls get the default result, which lets the second
  // reading succeed.
  std::deque<int32_t> results;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class ReadAdcFault : public ReadAdcTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ReadAdcFault, NextReadingSetsTheConverterUpAgain) {
  tmex.script[GetParam().op] = GetParam().results;
  ReadAdc(link);
  EXPECT_FALSE(st.ConverterSetUp);
  journal.clear();
  EXPECT_TRUE(ReadAdc(link));
  // Each of the two set-up writes begins with 55. Adding both handles lets the check hold whether
  // or not the fault led to a new session.
  EXPECT_EQ(Count("Touch(7,55)") + Count("Touch(8,55)"), 2);
  EXPECT_TRUE(st.ConverterSetUp);
  EXPECT_EQ(st.AdcValue, kReadings);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ReadAdcFault,
    ::testing::Values(FaultCase{"NetSetUpFailed", "Setup", {-20}},
                      FaultCase{"NoPresenceAfterConvert", "Reset", {0}},
                      FaultCase{"ShortAfterRead", "Reset", {1, 3}},
                      FaultCase{"AdapterFailedAtSelection", "Access", {-30, -30}},
                      FaultCase{"NegativeTouchInConvert", "Touch", {0x3C, -30}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadAdcTest, NegativeTouchInTheReadGivesZerosAndASetUpNext) {
  // A negative result is an adapter error and not data, so unlike a corrupted byte it also clears
  // ConverterSetUp.
  converter.readFaults = {{1, -30}};
  EXPECT_FALSE(ReadAdc(link));
  EXPECT_EQ(st.AdcValue, kZeros);
  EXPECT_FALSE(st.ConverterSetUp);
}

TEST_F(ReadAdcTest, CorruptedPageByteIsCaughtByTheCrcAndNothingElseChanges) {
  // Places 0, 3 and 7 lie in the page, 8 and 9 in the CRC itself, so damage to either side of the
  // comparison is covered.
  for (int place : {0, 3, 7, 8, 9}) {
    converter.readFaults = {{place, 0x42}};
    // Set back each round, so that the zeros expected below must come from this very reading.
    st.AdcValue = {9, 9, 9, 9};
    EXPECT_FALSE(ReadAdc(link)) << "byte " << place;
    EXPECT_EQ(st.AdcValue, kZeros) << "byte " << place;
    EXPECT_TRUE(st.ConverterSetUp) << "a line fault is no reason to set the converter up";
  }
  EXPECT_TRUE(ui.messages.empty());
}

struct SettingsCase {
  const char* name;
  std::array<uint8_t, 2> control;
  bool intact;
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class ReadAdcSettings : public ReadAdcTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(ReadAdcSettings, PageOneShowsWhetherTheConverterKeptItsSettings) {
  converter.control = GetParam().control;
  EXPECT_EQ(ReadAdc(link), GetParam().intact);
  EXPECT_EQ(st.ConverterSetUp, GetParam().intact);
  EXPECT_EQ(st.AdcValue, GetParam().intact ? kReadings : kZeros);
}

// 0x0D differs from 0x01 in bits 2 and 3 alone and still passes. 0x81 fails through bit 7, 0x00
// through the missing bit 0, and the last case through its first byte.
INSTANTIATE_TEST_SUITE_P(
    Page1, ReadAdcSettings,
    ::testing::Values(SettingsCase{"SetUp", {0x08, 0x01}, true},
                      SettingsCase{"AlarmEnableBitsDoNotMatter", {0x08, 0x0D}, true},
                      SettingsCase{"PowerOnState", {0x08, 0x8C}, false},
                      SettingsCase{"PowerOnFlagAlone", {0x08, 0x81}, false},
                      SettingsCase{"LowRange", {0x08, 0x00}, false},
                      SettingsCase{"SixteenBits", {0x00, 0x01}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ReadAdcTest, ResetTwoCountsAsSuccess) {
  tmex.defaults["Reset"] = 2;
  EXPECT_TRUE(ReadAdc(link));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(journal.back(), "End(7)");
}

TEST_F(ReadAdcTest, FailedReadResetIsReportedAt115) {
  // The first result goes to the reset after the convert, the second to the one after the read,
  // which reports location 115 where the convert's reports 246.
  tmex.script["Reset"] = {1, -30};
  ReadAdc(link);
  EXPECT_EQ(Boxes(),
            (std::vector<std::string>{"Problem at TMTouchRest of set up ADC -30 at location115"}));
}

TEST_F(ReadAdcTest, PendingErrorStaysWhileTheNetSetUpFailsAndIsShownBeforeTheValuesLand) {
  st.ErrText = "L27ba8";
  st.ErrCode = -20;
  tmex.script["Setup"] = {-20};
  std::array<int32_t, 4> atBox{};
  // Runs at every box and overwrites atBox, which therefore ends up with the values as they stood
  // at the last box.
  ui.onMessage = [&](const std::string&) { atBox = st.AdcValue; };
  ReadAdc(link);
  EXPECT_EQ(Count("End(7)"), 0);
  EXPECT_EQ(ui.messages.back(), "String: L27ba8 Dallas: -20");
  EXPECT_EQ(atBox, (std::array<int32_t, 4>{9, 9, 9, 9}));
  EXPECT_EQ(st.ErrText, "L27ba8");
}

TEST_F(ReadAdcTest, PendingErrorEndsWhenTheNetSetUpWorksAgainAndTheSetUpFollows) {
  st.ErrText = "L27ba8";
  st.ErrCode = -20;
  // The fixture leaves ConverterSetUp true, so it is the pending error that brings on the set-up
  // writes counted below.
  EXPECT_TRUE(ReadAdc(link));
  EXPECT_EQ(st.ErrText, "");
  EXPECT_EQ(st.ErrCode, 1);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(Count("Touch(7,55)"), 2);  // both writes of the set-up
  EXPECT_EQ(journal.back(), "End(7)");
  EXPECT_EQ(st.AdcValue, kReadings);
}

TEST_F(ReadAdcTest, SessionReplacedDuringConvertGoesOnWithTheNewHandle) {
  tmex.script["Valid"] = {1, 0};  // invalid at 142
  tmex.script["Start"] = {7, 8};
  EXPECT_TRUE(ReadAdc(link));
  // The session changes after the command bytes, so handle 8 sees two CRC bytes, one poll and the
  // twelve bytes of the read: 15 touches.
  EXPECT_EQ(Count("Touch(8,FF)"), 2 + 1 + 12);
  EXPECT_EQ(journal.back(), "End(8)");
}

TEST_F(ReadAdcTest, WaitThatNeverEndsIsCutAtTheLimitAndTheReadingGoesOn) {
  converter.busy.assign(100000, 0);
  // One millisecond per pump makes the pump count a measure of the wait, here about 50 ms.
  ui.onPump = [this] { clock.now += std::chrono::milliseconds(1); };
  ReadAdc(link);
  EXPECT_GE(ui.pumps, 49);
  EXPECT_LE(ui.pumps, 51);
  // After the wait: the reset, the full read transaction and the end.
  const auto reset = std::find(journal.begin(), journal.end(), "Reset(7)");
  // Stops the test here, since reset + 1 would be undefined on the end iterator.
  ASSERT_NE(reset, journal.end());
  Journal rest(reset + 1, journal.end());
  Journal expected = ReadTransaction(7);
  expected.push_back("End(7)");
  EXPECT_EQ(rest, expected);
}

// An adapter held up (a loaded machine, a slow bridge) may take longer for
// one poll than the whole wait limit: the conversion it has not yet seen
// end is not given up before the polls have spanned it twice over.
TEST_F(ReadAdcTest, AHeldUpAdapterIsNotGivenUpBeforeItsPollsSpanTheConversion) {
  converter.busy.assign(ds2450_wire::kPollsAtLeastStandard - 1, 0);
  // One pump already passes the time limit, so only the minimum number of polls keeps the wait
  // going.
  ui.onPump = [this] { clock.now += std::chrono::milliseconds(60); };
  EXPECT_TRUE(ReadAdc(link));
  EXPECT_EQ(ui.pumps, static_cast<int>(ds2450_wire::kPollsAtLeastStandard) - 1);
  converter.busy.assign(100000, 0);
  EXPECT_FALSE(ReadAdc(link));  // one that never ends is still given up
  // ui.pumps runs on over both readings. With n the minimum, the first has n - 1 busy polls before
  // the one that succeeds; the second gives up at poll n without a further pump.
  EXPECT_EQ(ui.pumps, 2 * (static_cast<int>(ds2450_wire::kPollsAtLeastStandard) - 1));
}

TEST_F(ReadAdcTest, WaitEndsAtOnceOnANegativeTouch) {
  // The zero brings one pump, the -30 ends the wait, and the two zeros after it are not reached.
  converter.busy = {0, -30, 0, 0};
  ReadAdc(link);
  EXPECT_EQ(ui.pumps, 1);
  EXPECT_FALSE(st.ConverterSetUp);
}

// A reading whose conversion cannot be known to have run: page 0 then holds
// the conversion before, or the power-on zeros, and is not a reading. The
// next fault-free reading is right.
class ReadAdcConvert;
struct ConvertCase {
  const char* name;
  // Gets the running test itself, because the faults are spread over its converter, adapter,
  // toolkit, clock and state.
  std::function<void(ReadAdcConvert&)> arrange;
};
void PrintTo(const ConvertCase& c, std::ostream* os) { *os << c.name; }

class ReadAdcConvert : public ReadAdcTest, public ::testing::WithParamInterface<ConvertCase> {
 public:
  // The arrange lambdas are not members of the fixture and cannot reach its protected fields,
  // hence these public accessors.
  FakeConverter& Converter() { return converter; }
  FakeTmex& Tmex() { return tmex; }
  RecordingToolkit& Ui() { return ui; }
  FakeClock& Clock() { return clock; }
  MonitorState& State() { return st; }
};

TEST_P(ReadAdcConvert, IsNotAReadingAndTheNextOneIsRight) {
  GetParam().arrange(*this);
  DropReason why = DropReason::kNone;
  EXPECT_FALSE(ReadAdc(link, &why));
  EXPECT_EQ(why, DropReason::kNotConverted);
  EXPECT_EQ(st.AdcValue, kZeros);
  // Undoes whatever arrange may have changed, since one case overwrites the page and others leave
  // queues or a pump hook behind.
  converter.page = FakeConverter().page;
  converter.convertNoise.clear();
  converter.busy.clear();
  tmex.script.clear();
  ui.onPump = nullptr;
  EXPECT_TRUE(ReadAdc(link, &why));
  EXPECT_EQ(st.AdcValue, kReadings);
}

// Each case spoils a different proof of the conversion: the selection, the echo of the input
// select byte (0x0B is 0x0F without bit 2), the command's CRC, or the end of the wait.
INSTANTIATE_TEST_SUITE_P(
    Conversions, ReadAdcConvert,
    ::testing::Values(
        ConvertCase{"SelectionNotAnswered", [](ReadAdcConvert& t) { t.Tmex().script["Access"] = {0}; }},
        // After a replug: the set-up has just been written, the convert's
        // selection is lost, and page 0 holds the power-on zeros.
        ConvertCase{"PowerOnZerosAfterAReplug",
                    [](ReadAdcConvert& t) {
                      t.State().ConverterSetUp = false;
                      t.Converter().SetReadings({0, 0, 0, 0});
                      // In order: the two set-up writes, the lost convert and the read. The page
                      // reads as zeros anyway, so only the return value and the reason show that
                      // the reading was dropped.
                      t.Tmex().script["Access"] = {1, 1, 0, 1};
                    }},
        ConvertCase{"InputSelectByteLostABit", [](ReadAdcConvert& t) { t.Converter().convertNoise = {{0, 0x0B}}; }},
        ConvertCase{"CommandCrcGarbled",
                    [](ReadAdcConvert& t) { t.Tmex().script["Touch"] = {0x3C, 0x0F, 0x00, 0x12}; }},
        ConvertCase{"WaitEndedByTheAdapter", [](ReadAdcConvert& t) { t.Converter().busy = {0, -30}; }},
        ConvertCase{"ConverterNeverFinished",
                    [](ReadAdcConvert& t) {
                      t.Converter().busy.assign(100000, 0);
                      t.Ui().onPump = [&t] { t.Clock().now += std::chrono::milliseconds(1); };
                    }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
