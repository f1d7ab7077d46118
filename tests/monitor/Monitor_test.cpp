// The monitor's tick as its consumers meet it: one Reading, made once, after
// the view and the log, to each consumer in the order they were added.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "MonitorRig.h"

namespace {

struct Taken final : ReadingConsumer {
  std::function<void(const Reading&)> on;
  std::vector<Reading> readings;
  void Take(const Reading& reading) override {
    if (on) on(reading);
    readings.push_back(reading);
  }
};

class MonitorTick : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.monitor.State().ChipIdText = "6A0000000B3C5520";
    rig_.converter.SetReadings({50, 100, 150, 230});
    rig_.wall.now = WallTime(std::chrono::seconds(1'798'000'000));
    rig_.monitor.AddConsumer(first_);
  }

  MonitorRig rig_;
  Taken first_;
};

TEST_F(MonitorTick, AnIntactReadingCarriesWhatEveryConsumerNeeds) {
  rig_.Tick();
  ASSERT_EQ(first_.readings.size(), 1u);
  const Reading& r = first_.readings[0];
  EXPECT_EQ(r.converter, "6A0000000B3C5520");
  EXPECT_EQ(r.wall, rig_.wall.now);
  EXPECT_EQ(r.mono, rig_.clock.now);
  EXPECT_TRUE(r.intact);
  EXPECT_EQ(r.counts, (Counts{50, 100, 150, 230}));
  const double volts[4] = {1.0, 2.0, 3.0, 4.6};  // 20 mV a count
  for (std::size_t ch = 0; ch < kChannels; ++ch) EXPECT_DOUBLE_EQ(r.volts[ch], volts[ch]) << ch;
  EXPECT_EQ(r.classes, (std::array<char, 4>{'S', 'M', 'M', 'L'}));
  EXPECT_EQ(r.sensitivity, kStartSensitivity);
  EXPECT_TRUE(r.problems.empty());
  EXPECT_EQ(r.Headline(), "");
}

TEST_F(MonitorTick, TheViewHasShownItBeforeTheConsumersTakeItInTheOrderAdded) {
  Taken second;
  std::vector<std::string> order;
  first_.on = [&](const Reading&) { order.push_back("first, the label showing " + rig_.view.readings[0]); };
  second.on = [&](const Reading&) { order.push_back("second"); };
  rig_.monitor.AddConsumer(second);
  rig_.Tick();
  EXPECT_EQ(order, (std::vector<std::string>{"first, the label showing 50", "second"}));
  rig_.monitor.RemoveConsumer(first_);
  rig_.Tick();
  EXPECT_EQ(first_.readings.size(), 1u);
  EXPECT_EQ(second.readings.size(), 2u);
}

// Problems are values: what the window boxed, with its kind and priority,
// and last the note of why the reading was dropped.
TEST_F(MonitorTick, ADroppedReadingCarriesItsProblemsInOrderWithTheirPriorities) {
  rig_.Tick();
  rig_.tmex.defaults["Access"] = 0;  // the converter does not answer
  rig_.Tick();
  const Reading& r = first_.readings.back();
  EXPECT_FALSE(r.intact);
  EXPECT_EQ(r.counts, (Counts{0, 0, 0, 0}));
  ASSERT_EQ(r.problems.size(), 2u);
  EXPECT_EQ(r.problems[0].kind, Problem::Kind::kNotAnswering);
  EXPECT_EQ(r.problems[0].priority, Problem::Priority::kError);
  ASSERT_FALSE(rig_.ui.messages.empty());
  EXPECT_EQ(r.problems[0].text, rig_.ui.messages.back());
  EXPECT_EQ(r.problems[1], Problem::Note(Problem::Kind::kDropped, "no answer"));
  EXPECT_EQ(r.Headline(), rig_.ui.messages.back());
}

TEST_F(MonitorTick, AProblemHeldBackByTheRuleIsStillTheReadings) {
  rig_.tmex.defaults["Access"] = 0;
  rig_.Tick();
  const std::size_t boxes = rig_.ui.messages.size();
  rig_.Tick();  // the same box is not shown again
  EXPECT_EQ(rig_.ui.messages.size(), boxes);
  ASSERT_FALSE(first_.readings.back().problems.empty());
  EXPECT_EQ(first_.readings.back().problems[0].kind, Problem::Kind::kNotAnswering);
}

TEST_F(MonitorTick, ALostSessionIsAWarning) {
  rig_.tmex.defaults["Valid"] = 0;
  rig_.Tick();
  const Reading& r = first_.readings.back();
  ASSERT_FALSE(r.problems.empty());
  EXPECT_EQ(r.problems[0].kind, Problem::Kind::kSessionLost);
  EXPECT_EQ(r.problems[0].priority, Problem::Priority::kWarning);
}

// Without a session the window still shows the counts it showed (its
// state keeps them); the reading that was not taken carries zeros and why.
TEST_F(MonitorTick, AReadingWithoutASessionIsZerosWhileTheWindowKeepsTheLastCounts) {
  rig_.Tick();
  rig_.tmex.defaults["Start"] = 0;  // no session, now or after the check
  rig_.tmex.defaults["Valid"] = 0;
  rig_.Tick();
  const Reading& r = first_.readings.back();
  EXPECT_FALSE(r.intact);
  EXPECT_EQ(r.dropped, DropReason::kNoAnswer);
  EXPECT_EQ(r.counts, (Counts{0, 0, 0, 0}));
  for (double v : r.volts) EXPECT_EQ(v, 0.0);
  EXPECT_EQ(rig_.view.readings[0], "50");
  EXPECT_EQ(rig_.monitor.State().AdcValue, (Counts{50, 100, 150, 230}));
  EXPECT_EQ(r.checks.intact, 1u);
  EXPECT_EQ(r.checks.Dropped(DropReason::kNoAnswer), 1u);
}

// Each reading counted once, by what became of it, and carried by the
// reading: the counts every output shows.
TEST_F(MonitorTick, EachReadingIsCountedByWhatBecameOfIt) {
  rig_.Tick();
  rig_.converter.readFaults = {{1, 0x99}};  // a page byte garbled: its CRC16 is wrong
  rig_.Tick();
  rig_.converter.readFaults.clear();
  rig_.tmex.defaults["Access"] = 0;
  rig_.Tick();
  rig_.Tick();
  ASSERT_EQ(first_.readings.size(), 4u);
  EXPECT_EQ(first_.readings[1].dropped, DropReason::kPageCrcWrong);
  const Checks& checks = first_.readings.back().checks;
  EXPECT_EQ(checks.intact, 1u);
  EXPECT_EQ(checks.CrcFailures(), 1u);
  EXPECT_EQ(checks.Dropped(DropReason::kPageCrcWrong), 1u);
  EXPECT_EQ(checks.Dropped(DropReason::kNoAnswer), 2u);
  EXPECT_EQ(checks.AllDropped(), 3u);
  EXPECT_EQ(first_.readings[1].checks.AllDropped(), 1u);  // each carries the count so far
}

// Where the converter stands, as a value: answering or not, since when,
// its last intact reading and why it was last dropped.
TEST_F(MonitorTick, TheConvertersStateFollowsItsReadings) {
  const Converter& converter = rig_.monitor.First();
  rig_.Tick();
  const WallTime answeringSince = rig_.wall.now;
  rig_.wall.now += std::chrono::seconds(1);
  rig_.Tick();
  EXPECT_TRUE(converter.State().answering);
  EXPECT_EQ(converter.State().since, answeringSince);
  rig_.tmex.defaults["Access"] = 0;
  rig_.wall.now += std::chrono::seconds(1);
  const WallTime goneSince = rig_.wall.now;
  rig_.Tick();
  rig_.wall.now += std::chrono::seconds(1);
  rig_.Tick();
  EXPECT_FALSE(converter.State().answering);
  EXPECT_EQ(converter.State().since, goneSince);
  EXPECT_EQ(converter.State().lastDropped, DropReason::kNoAnswer);
  ASSERT_TRUE(converter.State().lastIntact.has_value());
  EXPECT_EQ(converter.State().lastIntact->counts, (Counts{50, 100, 150, 230}));
  EXPECT_EQ(converter.Counted(), first_.readings.back().checks);
}

}  // namespace
