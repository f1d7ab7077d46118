// The problem rule: one box per message while a fault lasts, and a fault
// that comes and goes boxed again only a minute after its last box closed.

#include "monitor/ProblemBoxes.h"

#include <gtest/gtest.h>

#include <set>

#include "../support/FakeClock.h"
#include "../support/RecordingToolkit.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Boxes that stay open until the test closes them, as a person leaves them.
class OpenBoxes final : public RecordingToolkit {
 public:
  using RecordingToolkit::RecordingToolkit;
  std::set<std::string> open;
  void ShowMessage(const std::string& text) override {
    open.insert(text);
    RecordingToolkit::ShowMessage(text);
  }
  bool BoxOpen(const std::string& text, bool) const override { return open.count(text) != 0; }
};

class ProblemRule : public ::testing::Test {
 protected:
  // One reading: a problem or none; a reading without one rearms.
  void Reading(bool problem, const std::string& text = "The converter does not answer.") {
    boxes_.Mark();
    if (problem) boxes_.ShowMessage(text);
    if (!boxes_.AskedSinceMark()) boxes_.Rearm();
    clock_.now += milliseconds(300);
  }

  Journal journal_;
  OpenBoxes ui_{journal_};
  FakeClock clock_;
  ProblemBoxes boxes_{ui_, clock_};
};

TEST_F(ProblemRule, AFaultThatComesAndGoesEverySecondIsOneBoxAMinute) {
  // Boxes closed as they come up (the test's toolkit keeps none open).
  std::vector<std::chrono::nanoseconds> shownAt;
  ui_.onMessage = [&](const std::string& text) {
    shownAt.push_back(clock_.now);
    ui_.open.erase(text);
  };
  const auto start = clock_.now;
  for (int tick = 0; tick < 600; ++tick) Reading((tick / 3) % 2 == 0);  // three minutes
  ASSERT_EQ(shownAt.size(), 3u);
  EXPECT_EQ(shownAt[0], start);
  for (std::size_t i = 1; i < shownAt.size(); ++i) EXPECT_GE(shownAt[i] - shownAt[i - 1], seconds(60));
}

TEST_F(ProblemRule, TheMinuteCountsFromTheBoxsClose) {
  Reading(true);
  ASSERT_EQ(ui_.messages.size(), 1u);
  for (int tick = 0; tick < 300; ++tick) Reading(tick % 2 == 0);  // 90 s, the box left open
  EXPECT_EQ(ui_.messages.size(), 1u);
  ui_.open.clear();  // closed at last
  for (int tick = 0; tick < 190; ++tick) Reading(tick % 2 == 0);  // 57 s after the close
  EXPECT_EQ(ui_.messages.size(), 1u);
  for (int tick = 0; tick < 20; ++tick) Reading(tick % 2 == 0);
  EXPECT_EQ(ui_.messages.size(), 2u);
}

TEST_F(ProblemRule, EachMessageHasItsOwnMinuteAndALastingFaultItsOneBox) {
  Reading(true, "first");
  Reading(true, "first");
  ui_.open.clear();
  Reading(false);
  Reading(true, "second");  // news: shown at once
  EXPECT_EQ(ui_.messages, (std::vector<std::string>{"first", "second"}));
}

}  // namespace
