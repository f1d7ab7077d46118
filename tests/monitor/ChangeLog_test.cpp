#include "monitor/ChangeLog.h"

#include <gtest/gtest.h>

#include "FakeView.h"
#include "monitor/Tick.h"

namespace {

TEST(LogControl, StartStopResumeCycle) {
  FakeView view;
  MonitorState st{};
  st.Sensitivity = 5;
  st.BoundarySM = 100;
  st.BoundaryML = 220;

  LogClick(st, view);  // start: notes gone
  EXPECT_TRUE(view.log.empty());
  EXPECT_TRUE(st.Logging);
  EXPECT_EQ(view.caption, "Stop Log");
  EXPECT_EQ(st.LastLogged, (std::array<uint8_t, 4>{1, 55, 200, 254}));

  st.AdcValue = {10, 20, 30, 40};
  ShowAndLog(st, view);
  LogClick(st, view);  // stop
  EXPECT_FALSE(st.Logging);
  EXPECT_EQ(view.caption, "Resume Log");

  st.AdcValue = {90, 90, 90, 90};
  ShowAndLog(st, view);  // stopped: no line
  LogClick(st, view);    // resume: nothing cleared, start values again
  EXPECT_EQ(view.caption, "Stop Log");
  EXPECT_EQ(st.LastLogged, (std::array<uint8_t, 4>{1, 55, 200, 254}));
  ShowAndLog(st, view);
  LogClick(st, view);  // stop again: a second marker

  EXPECT_EQ(view.log, (std::vector<std::string>{
                          "10\t20\t30\t40\tS\tS\tS\tS", kStopMarker,
                          "90\t90\t90\t90\tS\tS\tS\tS", kStopMarker}));
  // The record begins at the first start, and has a row for each line.
  EXPECT_EQ(view.recordsBegun, 1);
  std::vector<LogRow::Event> events;
  for (const LogRow& row : view.rows) events.push_back(row.event);
  using E = LogRow::Event;
  EXPECT_EQ(events, (std::vector<E>{E::kReading, E::kStop, E::kResume, E::kReading, E::kStop}));
}

// A fault that lasts over a stop and a resume is recorded again after the
// resume: each stretch of the log says what it missed.
TEST(LogControl, AFaultLastingOverAResumeIsRecordedAgain) {
  FakeView view;
  MonitorState st{};
  LogClick(st, view);
  ShowAndLog(st, view, false, DropReason::kNoAnswer);
  LogClick(st, view);
  LogClick(st, view);
  ShowAndLog(st, view, false, DropReason::kNoAnswer);
  ShowAndLog(st, view, false, DropReason::kNoAnswer);
  std::vector<LogRow::Event> events;
  for (const LogRow& row : view.rows) events.push_back(row.event);
  using E = LogRow::Event;
  EXPECT_EQ(events, (std::vector<E>{E::kFault, E::kStop, E::kResume, E::kFault}));
}

TEST(LogControl, ClearingDependsOnWhetherTheLogHasRunNotOnLogging) {
  FakeView view;
  MonitorState st{};
  LogClick(st, view);  // start
  LogClick(st, view);  // stop
  view.log = {"note 1", "note 2"};
  ASSERT_FALSE(st.Logging);
  EXPECT_EQ(view.caption, "Resume Log");
  LogClick(st, view);
  EXPECT_EQ(view.log.size(), 2u);  // notes kept, nothing cleared
}

TEST(LogControl, MarkerLine) { EXPECT_EQ(std::string(kStopMarker).size(), 24u); }

}  // namespace
