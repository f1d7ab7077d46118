/*
 * Runs the monitor's tick, ShowAndLog, against a hand-built MonitorState and a FakeView that keeps
 * what it was told. A tick puts the readings on the labels, compares them with LastLogged, and
 * when one has moved by at least Sensitivity adds a memo line and a record row. State carries over
 * between calls through LastLogged and the view, so the order of the ticks in a test matters. The
 * first tests check the pieces alone (movement, size class, line text), the Tick tests the labels,
 * memo and wink, and the TickRecord tests the record's rows by way of RecordOf and Brief.
 */
#include "monitor/Tick.h"

#include <gtest/gtest.h>

#include "FakeView.h"
#include "monitor/ChangeLog.h"
#include "core/RangeError.h"

namespace {

// A state with the log on, so that only the readings decide whether a line is due. With
// Sensitivity 5 and last values of 100, a reading of 105 is due and 104 is not. The readings are
// int32_t and the last values bytes, so a test can pass a reading such as -1 or 300 that no byte
// holds.
MonitorState Running(std::array<int32_t, 4> readings, std::array<uint8_t, 4> last = {100, 100, 100, 100}) {
  MonitorState st{};
  st.Logging = true;
  st.Sensitivity = 5;
  st.BoundarySM = 100;
  st.BoundaryML = 220;
  st.LastLogged = last;
  st.AdcValue = readings;
  return st;
}

struct DueCase {
  std::array<int32_t, 4> readings;
  bool due;
};

TEST(ChangeTest, AbsoluteDifferenceAtLeastSensitivity) {
  // The difference counts in both directions: 104 is 4 away and not due, 105 and 95 are 5 away and
  // due. One moved channel is enough, whichever it is. -1 is compared as it stands, 101 away,
  // without an exception.
  const DueCase cases[] = {
      {{104, 96, 100, 100}, false},
      {{105, 100, 100, 100}, true},
      {{100, 95, 100, 100}, true},
      {{100, 100, 100, 100}, false},
      {{100, 100, 100, 255}, true},
      {{-1, 100, 100, 100}, true},
  };
  for (const DueCase& c : cases) {
    const MonitorState st = Running(c.readings);
    EXPECT_EQ(ReadingOf(st).MovedFrom({100, 100, 100, 100}), c.due) << c.readings[0] << "," << c.readings[1];
  }
}

TEST(SizeClass, BoundariesAndCrossing) {
  MonitorState st{};
  struct Case {
    uint8_t sm, ml, value;
    char cls;
  };
  // M includes both boundaries: with 100/220, 99 is S, 100 and 220 are M, 221 is L. With the
  // boundaries crossed at 200/100 there is no M, and L takes precedence: 199 is below 200 but
  // above 100, so it is L, while 100 is still S.
  const Case cases[] = {
      {100, 220, 99, 'S'}, {100, 220, 100, 'M'}, {100, 220, 220, 'M'}, {100, 220, 221, 'L'},
      {0, 220, 0, 'M'},    {100, 255, 255, 'M'}, {200, 100, 0, 'S'},   {200, 100, 100, 'S'},
      {200, 100, 101, 'L'}, {200, 100, 199, 'L'}, {200, 100, 255, 'L'},
  };
  for (const Case& c : cases) {
    st.BoundarySM = c.sm;
    st.BoundaryML = c.ml;
    EXPECT_EQ(SizeClass(st, c.value), c.cls) << int(c.sm) << "/" << int(c.ml) << " " << int(c.value);
  }
}

TEST(LogLine, FourReadingsFourClassesSevenTabs) {
  EXPECT_EQ(BuildLogLine(ReadingOf(Running({12, 130, 240, 99}))), "12\t130\t240\t99\tS\tM\tL\tS");
  EXPECT_EQ(BuildLogLine(ReadingOf(Running({0, 255, 0, 255}))), "0\t255\t0\t255\tS\tL\tS\tL");
}

TEST(Tick, LogStoppedShowsAndWinksOnly) {
  FakeView view;
  // These readings are far more than 5 from 100, so a line would be due if the log were running.
  // Only the Logging flag holds it back.
  MonitorState st = Running({1, 2, 3, 4});
  st.Logging = false;
  const auto before = view.log;
  ShowAndLog(st, view);
  EXPECT_EQ(view.readings, (std::array<std::string, 4>{"1", "2", "3", "4"}));
  EXPECT_EQ(view.log, before);
  EXPECT_EQ(view.winks, 1);
  EXPECT_EQ(st.LastLogged, (std::array<uint8_t, 4>{100, 100, 100, 100}));
}

TEST(Tick, LineThenNoLineOnUnchangedReadings) {
  FakeView view;
  view.log.clear();
  MonitorState st = Running({105, 100, 100, 100});
  ShowAndLog(st, view);
  // The first call moved LastLogged to 105, so the same readings now differ by 0. The tick still
  // winks.
  ShowAndLog(st, view);
  EXPECT_EQ(view.log, (std::vector<std::string>{"105\t100\t100\t100\tM\tM\tM\tM"}));
  EXPECT_EQ(st.LastLogged, (std::array<uint8_t, 4>{105, 100, 100, 100}));
  EXPECT_EQ(view.winks, 2);
}

// LastLogged moves only when a line is written, so a slow drift adds up: tick 5 compares 105 with
// 100, tick 10 compares 110 with 105. Compared with the tick before, the difference would stay at
// 1 and no line would come.
TEST(Tick, DriftOfOneCountGivesALineEveryFifthTick) {
  FakeView view;
  view.log.clear();
  MonitorState st = Running({100, 100, 100, 100});
  std::vector<int> lineTicks;
  for (int tick = 1; tick <= 20; ++tick) {
    st.AdcValue[0] = 100 + tick;
    const std::size_t before = view.log.size();
    ShowAndLog(st, view);
    if (view.log.size() > before) lineTicks.push_back(tick);
  }
  EXPECT_EQ(lineTicks, (std::vector<int>{5, 10, 15, 20}));
}

TEST(Tick, FirstTickAfterStartComparesAgainstStartValues) {
  FakeView view;
  view.log.clear();
  // The differences are 3, 4, 4 and 4, each below 5. They are not summed across channels.
  MonitorState near = Running({4, 59, 196, 250}, {1, 55, 200, 254});
  ShowAndLog(near, view);
  EXPECT_TRUE(view.log.empty());
  // One channel at exactly 5 (6 against 1) is enough.
  MonitorState far = Running({6, 55, 200, 254}, {1, 55, 200, 254});
  ShowAndLog(far, view);
  EXPECT_EQ(view.log.size(), 1u);
}

TEST(Tick, OutOfRangeReadingWhileALineIsDueThrowsAfterTheLabels) {
  FakeView view;
  view.log.clear();
  // -1 is 101 away from 100, so a line is due and the reading has to fit a byte. The labels are
  // set before that check; the memo line, the wink and the new LastLogged come after it and do not
  // happen.
  MonitorState st = Running({-1, 100, 100, 100});
  EXPECT_THROW(ShowAndLog(st, view), RangeError);
  EXPECT_EQ(view.readings[0], "-1");
  EXPECT_TRUE(view.log.empty());
  EXPECT_EQ(view.winks, 0);
  EXPECT_EQ(st.LastLogged, (std::array<uint8_t, 4>{100, 100, 100, 100}));
}

TEST(Tick, OutOfRangeReadingIsOnlyShownWhenNoLineIsDue) {
  FakeView view;
  MonitorState st = Running({-30, 100, 100, 100});
  // With the log stopped no line is due, so -30 is not checked for its range and the tick runs
  // through to the wink.
  st.Logging = false;
  EXPECT_NO_THROW(ShowAndLog(st, view));
  EXPECT_EQ(view.readings[0], "-30");
  EXPECT_EQ(view.winks, 1);
}

// A record row in brief: "reading 50 100 S M", "fault: no answer".
std::string Brief(const LogRow& row) {
  switch (row.event) {
    case LogRow::Event::kReading:
    case LogRow::Event::kUnchanged: {
      std::string text = row.event == LogRow::Event::kReading ? "reading" : "unchanged";
      for (int32_t c : row.counts) text += ' ' + std::to_string(c);
      for (char c : row.classes) text += std::string(" ") + c;
      return text;
    }
    case LogRow::Event::kFault: return "fault: " + row.note;
    case LogRow::Event::kStop: return "stop";
    case LogRow::Event::kResume: return "resume";
  }
  return "?";
}

// Each tick of a run: what the reading gave, why it was dropped, and the
// first problem box it asked for.
struct Step {
  std::array<int32_t, 4> readings;
  bool intact;
  DropReason why = DropReason::kNone;
  // Empty stands for a tick without a problem box; the fault row then gives the drop reason in
  // words.
  const char* problem = "";
  std::chrono::seconds at{};  // on the monotonic clock
};

std::vector<std::string> RecordOf(const std::vector<Step>& steps, bool logging = true) {
  FakeView view;
  // LastLogged starts at 0, so a first intact reading of 50 or more is due and gives a reading
  // row.
  MonitorState st = Running({0, 0, 0, 0});
  st.Logging = logging;
  for (const Step& step : steps) {
    st.AdcValue = step.readings;
    view.problem = step.problem;
    ShowAndLog(st, view, step.intact, step.why, step.at);
  }
  std::vector<std::string> rows;
  for (const LogRow& row : view.rows) rows.push_back(Brief(row));
  return rows;
}

TEST(TickRecord, EveryMemoLineIsAReadingRowAndAnOutageOneFaultRow) {
  // The second step repeats the first and gives no row. The three dropped ones give a single fault
  // row with the first problem's text; their zeros are not taken as a move from 50 to 0.
  EXPECT_EQ(RecordOf({{{50, 100, 150, 230}, true},
                      {{50, 100, 150, 230}, true},
                      {{0, 0, 0, 0}, false, DropReason::kNoAnswer, "TMSetUp once at CC842 reported problem: -20"},
                      {{0, 0, 0, 0}, false, DropReason::kNoAnswer, "The converter IDA:x does not answer."},
                      {{0, 0, 0, 0}, false, DropReason::kPageCrcWrong},
                      {{60, 100, 150, 230}, true}}),
            (std::vector<std::string>{"reading 50 100 150 230 S M M L",
                                      "fault: TMSetUp once at CC842 reported problem: -20",
                                      "reading 60 100 150 230 S M M L"}));
}

TEST(TickRecord, WithoutAProblemBoxTheFaultSaysWhyTheReadingWasDropped) {
  EXPECT_EQ(RecordOf({{{0, 0, 0, 0}, false, DropReason::kOffSettings}}),
            (std::vector<std::string>{"fault: converter off its settings"}));
}

// An intact reading ends an outage even when it logs no line, and says so
// in the record: the readings are trusted again, and the next outage is
// news again.
TEST(TickRecord, AnIntactUnchangedReadingEndsTheStretchWithAnUnchangedRow) {
  EXPECT_EQ(RecordOf({{{50, 100, 150, 230}, true},
                      {{0, 0, 0, 0}, false, DropReason::kNoAnswer},
                      {{50, 100, 150, 230}, true},
                      {{51, 100, 150, 230}, true},
                      {{0, 0, 0, 0}, false, DropReason::kPageCrcWrong}}),
            (std::vector<std::string>{"reading 50 100 150 230 S M M L", "fault: no answer",
                                      "unchanged 50 100 150 230 S M M L", "fault: page CRC wrong"}));
}

// A flat input and a stopped monitor look alike in a record without rows:
// ten quiet minutes of intact readings give one row, and the next ten
// another; any row starts the ten minutes again.
TEST(TickRecord, TenQuietMinutesGiveAnUnchangedRow) {
  using std::chrono::seconds;
  const std::array<int32_t, 4> flat{50, 100, 150, 230};
  // The row at 0 s starts the count: 599 s is too early, 600 s gives the unchanged row and 601 s
  // is one second into the next stretch. The move to 60 at 900 s starts it again, so 1499 s is
  // quiet and 1500 s gives a row.
  EXPECT_EQ(RecordOf({{flat, true, DropReason::kNone, "", seconds(0)},
                      {flat, true, DropReason::kNone, "", seconds(599)},
                      {flat, true, DropReason::kNone, "", seconds(600)},
                      {flat, true, DropReason::kNone, "", seconds(601)},
                      {{60, 100, 150, 230}, true, DropReason::kNone, "", seconds(900)},
                      {{60, 100, 150, 230}, true, DropReason::kNone, "", seconds(1499)},
                      {{60, 100, 150, 230}, true, DropReason::kNone, "", seconds(1500)}}),
            (std::vector<std::string>{"reading 50 100 150 230 S M M L", "unchanged 50 100 150 230 S M M L",
                                      "reading 60 100 150 230 S M M L", "unchanged 60 100 150 230 S M M L"}));
}

// The ten minutes count from the log's start (or resume), not from the
// program's: a log started on a flat input has its row ten minutes later.
TEST(TickRecord, TheQuietMinutesCountFromTheLogsStart) {
  FakeView view;
  MonitorState st = Running({50, 100, 150, 230}, {50, 100, 150, 230});
  st.Logging = false;
  LogClick(st, view);  // at the fake clock's 1000 s, as the first tick sees it
  // Set after the click so that the flat readings differ by 0 and no reading row can start the ten
  // minutes again. Counted from 0 s, the tick at 1000 s would already give a row.
  st.LastLogged = {50, 100, 150, 230};
  ShowAndLog(st, view, true, DropReason::kNone, std::chrono::seconds(1000));
  ShowAndLog(st, view, true, DropReason::kNone, std::chrono::seconds(1599));
  EXPECT_TRUE(view.rows.empty());
  ShowAndLog(st, view, true, DropReason::kNone, std::chrono::seconds(1600));
  ASSERT_EQ(view.rows.size(), 1u);
  EXPECT_EQ(Brief(view.rows[0]), "unchanged 50 100 150 230 S M M L");
  EXPECT_EQ(view.log.size(), 0u);  // the memo gets no line for it
}

TEST(TickRecord, NothingIsRecordedWhileTheLogIsStopped) {
  EXPECT_TRUE(RecordOf({{{50, 100, 150, 230}, true}, {{0, 0, 0, 0}, false, DropReason::kNoAnswer}}, false).empty());
}

TEST(TickRecord, AReadingThatThrowsIsNeitherInTheMemoNorInTheRecord) {
  FakeView view;
  view.log.clear();
  // 300 is 200 away from 100, so a line is due, but it does not fit a byte.
  MonitorState st = Running({300, 100, 100, 100});
  EXPECT_THROW(ShowAndLog(st, view), RangeError);
  EXPECT_TRUE(view.rows.empty());
}

TEST(Tick, RangeErrorText) {
  try {
    CheckedByte(256);
    // Reached only if 256, the first value past a byte, is accepted.
    FAIL();
  } catch (const RangeError& e) {
    EXPECT_STREQ(e.what(), "Range check error");
  }
  EXPECT_EQ(CheckedByte(0), 0);
  EXPECT_EQ(CheckedByte(255), 255);
}

}  // namespace
