// The trend's summary: each second of the last hour, each minute of the
// last week, the least and most of each channel in each bucket asked for.

#include "http/Trend.h"

#include <gtest/gtest.h>

namespace {

constexpr double kNow = 1798300020;  // a whole minute

std::array<double, 4> Values(double a) { return {a, a + 1, a + 2, a + 3}; }

TEST(Trend, AnHourIsEachSecondsLeastAndMost) {
  http::Trend trend;
  for (int s = 0; s < 3600; ++s) {
    trend.Add(kNow - 3600 + s + 0.1, Values(s));
    trend.Add(kNow - 3600 + s + 0.7, Values(s + 0.5));
  }
  const auto e = trend.Between(kNow - 3600, kNow, 3600);
  ASSERT_EQ(e.t.size(), 3600u);
  EXPECT_EQ(e.min[0][10], 10);
  EXPECT_EQ(e.max[0][10], 10.5);
  EXPECT_EQ(e.max[3][10], 13.5);
  // Fewer points: each bucket the least and most of its seconds.
  const auto four = trend.Between(kNow - 3600, kNow, 4);
  ASSERT_EQ(four.t.size(), 4u);
  EXPECT_EQ(four.min[0][0], 0);
  EXPECT_EQ(four.max[0][0], 899.5);
  EXPECT_EQ(four.min[0][3], 2700);
  EXPECT_DOUBLE_EQ(four.t[0], kNow - 3600 + 450);
}

TEST(Trend, AWeekIsEachMinutesAndBucketsWithoutRowsAreLeftOut) {
  http::Trend trend;
  // A row every ten seconds for the first and the last day of the week.
  for (double t = kNow - 7 * 86400; t < kNow - 6 * 86400; t += 10) trend.Add(t, Values(1));
  for (double t = kNow - 86400; t < kNow; t += 10) trend.Add(t, Values(t == kNow - 10 ? 9 : 2));
  const auto e = trend.Between(kNow - 7 * 86400, kNow, 7);
  ASSERT_EQ(e.t.size(), 2u);
  EXPECT_EQ(e.min[0][0], 1);
  EXPECT_EQ(e.max[0][0], 1);
  EXPECT_EQ(e.min[0][1], 2);
  EXPECT_EQ(e.max[0][1], 9);
  EXPECT_DOUBLE_EQ(e.t[1], kNow - 86400 / 2.0);
  // Within the last hour, at the seconds.
  const auto minute = trend.Between(kNow - 60, kNow, 60);
  EXPECT_EQ(minute.t.size(), 6u);
}

TEST(Trend, RowsOlderThanTheRingsKeepAreNotTaken) {
  http::Trend trend;
  trend.Add(kNow, Values(5));
  trend.Add(kNow - 8 * 86400, Values(100));  // where a week ago's minute would be
  trend.Add(kNow - 3600, Values(50));        // where an hour ago's second would be
  const auto hour = trend.Between(kNow - 3599, kNow + 1, 10);
  ASSERT_EQ(hour.t.size(), 1u);
  EXPECT_EQ(hour.max[0][0], 5);
  const auto week = trend.Between(kNow - 7 * 86400, kNow + 1, 10);
  for (float v : week.max[0]) EXPECT_LT(v, 100);
}

TEST(Trend, AnEmptyOrBackwardSpanGivesNothing) {
  http::Trend trend;
  trend.Add(kNow, Values(1));
  EXPECT_TRUE(trend.Between(kNow, kNow, 10).t.empty());
  EXPECT_TRUE(trend.Between(kNow + 1, kNow - 1, 10).t.empty());
  EXPECT_TRUE(trend.Between(kNow - 10, kNow + 10, 0).t.empty());
}

}  // namespace
