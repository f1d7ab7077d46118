// The trend's summary: each second of the last hour, each minute of the
// last week, the least and most of each channel's volts in each bucket
// asked for; the memory it takes as what it holds.

#include "http/Trend.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr double kNow = 1798300020;  // a whole minute
// The trend keeps volts in steps of 5.12 V / 65536: these are exact.
constexpr double kStep = 5.12 / 65536;

std::array<double, 4> Volts(double steps) { return {steps * kStep, (steps + 1) * kStep, (steps + 2) * kStep, (steps + 3) * kStep}; }

TEST(Trend, AnHourIsEachSecondsLeastAndMost) {
  http::Trend trend;
  for (int s = 0; s < 3600; ++s) {
    trend.Add(kNow - 3600 + s + 0.1, Volts(2 * s));
    trend.Add(kNow - 3600 + s + 0.7, Volts(2 * s + 1));
  }
  const auto e = trend.Between(kNow - 3600, kNow, 3600);
  ASSERT_EQ(e.t.size(), 3600u);
  EXPECT_FLOAT_EQ(e.min[0][10], 20 * kStep);
  EXPECT_FLOAT_EQ(e.max[0][10], 21 * kStep);
  EXPECT_FLOAT_EQ(e.max[3][10], 24 * kStep);
  // Fewer points: each bucket the least and most of its seconds.
  const auto four = trend.Between(kNow - 3600, kNow, 4);
  ASSERT_EQ(four.t.size(), 4u);
  EXPECT_FLOAT_EQ(four.min[0][0], 0);
  EXPECT_FLOAT_EQ(four.max[0][0], 1799 * kStep);
  EXPECT_FLOAT_EQ(four.min[0][3], 5400 * kStep);
  EXPECT_DOUBLE_EQ(four.t[0], kNow - 3600 + 450);
}

TEST(Trend, AWeekIsEachMinutesAndBucketsWithoutRowsAreLeftOut) {
  http::Trend trend;
  // A row every ten seconds for the first and the last day of the week.
  for (double t = kNow - 7 * 86400; t < kNow - 6 * 86400; t += 10) trend.Add(t, Volts(100));
  for (double t = kNow - 86400; t < kNow; t += 10) trend.Add(t, Volts(t == kNow - 10 ? 900 : 200));
  const auto e = trend.Between(kNow - 7 * 86400, kNow, 7);
  ASSERT_EQ(e.t.size(), 2u);
  EXPECT_FLOAT_EQ(e.min[0][0], 100 * kStep);
  EXPECT_FLOAT_EQ(e.max[0][0], 100 * kStep);
  EXPECT_FLOAT_EQ(e.min[0][1], 200 * kStep);
  EXPECT_FLOAT_EQ(e.max[0][1], 900 * kStep);
  EXPECT_DOUBLE_EQ(e.t[1], kNow - 86400 / 2.0);
  // Within the last hour, at the seconds.
  const auto minute = trend.Between(kNow - 60, kNow, 60);
  EXPECT_EQ(minute.t.size(), 6u);
}

TEST(Trend, RowsOlderThanTheRingsKeepAreNotTaken) {
  http::Trend trend;
  trend.Add(kNow, Volts(5));
  trend.Add(kNow - 8 * 86400, Volts(1000));  // where a week ago's minute would be
  trend.Add(kNow - 3600, Volts(500));        // where an hour ago's second would be
  const auto hour = trend.Between(kNow - 3599, kNow + 1, 10);
  ASSERT_EQ(hour.t.size(), 1u);
  EXPECT_FLOAT_EQ(hour.max[0][0], 5 * kStep);
  const auto week = trend.Between(kNow - 7 * 86400, kNow + 1, 10);
  for (float v : week.max[0]) EXPECT_LT(v, 1000 * kStep);
}

TEST(Trend, AnEmptyOrBackwardSpanGivesNothing) {
  http::Trend trend;
  trend.Add(kNow, Volts(1));
  EXPECT_TRUE(trend.Between(kNow, kNow, 10).t.empty());
  EXPECT_TRUE(trend.Between(kNow + 1, kNow - 1, 10).t.empty());
  EXPECT_TRUE(trend.Between(kNow - 10, kNow + 10, 0).t.empty());
}

// Times no slot can be numbered by: none is taken, and a span reaching
// past them gives what the trend holds within them, without overflowing.
TEST(Trend, TimesBeyondWhatItNumbersNeitherOverflowNorCount) {
  http::Trend trend;
  trend.Add(kNow, Volts(7));
  constexpr double kHuge = 1e20, kInf = std::numeric_limits<double>::infinity();
  for (double t : {kHuge, -kHuge, kInf, -kInf, std::numeric_limits<double>::quiet_NaN(), 0.0, -1.0, 4294967296.0}) {
    trend.Add(t, Volts(9));
  }
  for (const auto& [from, to] : std::vector<std::pair<double, double>>{
           {99999999999999990000.0, kHuge}, {-kHuge, -99999999999999990000.0}, {-kHuge, kHuge}, {0, 4294967296.0}}) {
    const auto e = trend.Between(from, to, 2000);
    for (float v : e.max[0]) EXPECT_FLOAT_EQ(v, 7 * kStep) << from << " " << to;
  }
  const auto around = trend.Between(kNow - 1, kNow + 1, 2);
  ASSERT_EQ(around.t.size(), 1u);
  EXPECT_FLOAT_EQ(around.max[0][0], 7 * kStep);
}

// Volts beyond the converter's widest range are clamped to it; the least
// is rounded down and the most up, so the envelope holds every reading.
TEST(Trend, VoltsAreHeldWithinTheRangeAndTheEnvelopeCoversThem) {
  http::Trend trend;
  trend.Add(kNow, {-1.0, 9.0, 1.00001, 0.02});
  trend.Add(kNow + 0.3, {-1.0, 9.0, 1.00001, 0.04});
  const auto e = trend.Between(kNow, kNow + 1, 1);
  ASSERT_EQ(e.t.size(), 1u);
  EXPECT_FLOAT_EQ(e.min[0][0], 0);
  EXPECT_FLOAT_EQ(e.max[1][0], 65535 * kStep);
  EXPECT_LE(e.min[2][0], 1.00001f);
  EXPECT_GE(e.max[2][0], 1.00001f);
  EXPECT_FLOAT_EQ(e.min[3][0], 0.02f);
  EXPECT_FLOAT_EQ(e.max[3][0], 0.04f);
}

// A converter costs what its trend holds: nothing much before its first
// reading, a few pages after a minute, and at most its full hour and week.
TEST(Trend, ItsMemoryIsWhatItHoldsUpToAFullWeek) {
  http::Trend trend;
  const std::size_t empty = trend.Bytes();
  EXPECT_LT(empty, 1024u);
  for (double t = kNow; t < kNow + 60; t += 0.3) trend.Add(t, Volts(1));
  EXPECT_LT(trend.Bytes(), 16 * 1024u);
  for (double t = kNow - 7 * 86400; t < kNow + 3600; t += 1) trend.Add(t, Volts(1));
  EXPECT_LE(trend.Bytes(), 280u * 1024);
  EXPECT_GT(trend.Bytes(), 250u * 1024);
}

}  // namespace
