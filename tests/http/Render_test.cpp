// What the page's JSON and the metrics say of a snapshot: numbers as a
// person reads them, strings that stay JSON whatever a name holds.

#include "http/Render.h"

#include <gtest/gtest.h>

namespace {

http::Snapshot OneConverter(int32_t count, double scale, const std::string& name) {
  http::ServedConverter c;
  c.id = "0D00000007A35120";
  c.name = name;
  c.channels[0].scale = scale;
  MonitorState st{};
  Reading r = MakeReading(st, c.id, {count, 0, 0, 0}, true, {}, DropReason::kNone, WallTime(std::chrono::milliseconds(1'798'000'000'123)), {});
  c.last = c.lastIntact = r;
  return {{c}, "1.0"};
}

// 55 counts are 1.1 V, which arithmetic makes 1.1000000000000001, and three
// times that 3.3000000000000003: both outputs say 1.1 and 3.3.
TEST(Render, ValuesReadAsTheirDecimalsAndTimesKeepTheirMilliseconds) {
  const http::Snapshot s = OneConverter(55, 3, "tank");
  const std::string state = http::StateJson(s);
  EXPECT_NE(state.find("\"volts\":1.1,\"value\":3.3,"), std::string::npos) << state;
  EXPECT_NE(state.find("\"time\":1798000000.123,"), std::string::npos) << state;
  const std::string metrics = http::Metrics(s);
  EXPECT_NE(metrics.find("channel=\"A\",channel_name=\"A\"} 1.1\n"), std::string::npos) << metrics;
  EXPECT_NE(metrics.find("qm471_last_reading_timestamp_seconds{converter=\"0D00000007A35120\",name=\"tank\"} 1798000000.123\n"),
            std::string::npos)
      << metrics;
}

TEST(Render, ControlCharactersAndQuotesStayInsideTheString) {
  EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
  EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(JsonNumber(0.1f), "0.1");
}

}  // namespace
