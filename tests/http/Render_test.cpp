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
  EXPECT_NE(metrics.find("qm471_last_reading_timestamp_seconds{converter=\"0D00000007A35120\",converter_name=\"tank\"} "
                         "1798000000.123\n"),
            std::string::npos)
      << metrics;
}

// A converter that stops answering: its volts, values and counts leave
// the metrics (so a graph breaks there), up says 0, its counters and its
// last intact time stay; the other converter reads on; the net's cycle is
// one series, not one per converter.
TEST(Render, AConverterWhoseReadingIsDroppedHasNoValuesInTheMetrics) {
  http::Snapshot s = OneConverter(55, 3, "tank");
  http::ServedConverter second = s.converters.front();
  second.id = "A766554433221120";
  second.name = "";
  s.converters.push_back(second);
  MonitorState st{};
  Reading gone = MakeReading(st, s.converters[0].id, {}, false, {}, DropReason::kNoAnswer,
                             WallTime(std::chrono::milliseconds(1'798'000'001'023)), std::chrono::seconds(2));
  gone.cycle = std::chrono::milliseconds(40);
  s.converters[0].last = gone;
  const std::string metrics = http::Metrics(s);
  for (const char* family : {"qm471_channel_volts{", "qm471_channel_value{", "qm471_channel_counts{"}) {
    EXPECT_EQ(metrics.find(std::string(family) + "converter=\"0D00000007A35120\""), std::string::npos) << metrics;
    EXPECT_NE(metrics.find(std::string(family) + "converter=\"A766554433221120\",converter_name=\"IDA:A766554433221120\","
                                                 "channel=\"A\",channel_name=\"A\""),
              std::string::npos)
        << metrics;
  }
  EXPECT_NE(metrics.find("qm471_converter_up{converter=\"0D00000007A35120\",converter_name=\"tank\"} 0\n"),
            std::string::npos);
  EXPECT_NE(metrics.find("qm471_last_reading_timestamp_seconds{converter=\"0D00000007A35120\",converter_name=\"tank\"} "
                         "1798000000.123\n"),
            std::string::npos);
  EXPECT_NE(metrics.find("qm471_channel_value{converter=\"A766554433221120\",converter_name=\"IDA:A766554433221120\","
                         "channel=\"A\",channel_name=\"A\",unit=\"V\"} 3.3\n"),
            std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("\nqm471_cycle_duration_seconds 0.04\n"), std::string::npos) << metrics;
  const std::string state = http::StateJson(s);
  EXPECT_NE(state.find("\"intact\":false,\"problem\":\"no answer\",\"read\":1798000000.123,\"since\":null"),
            std::string::npos)
      << state;
  EXPECT_NE(state.find("\"net\":{\"time\":1798000001.023,\"cycle\":0.04},\"broker\":null,\"sizes\":{\"s_below\":2,"
                       "\"l_above\":4.4}"),
            std::string::npos)
      << state;
}

// Every count at every scale a user writes is served as its decimal.
struct ValueCase {
  const char* name;
  int32_t count;
  double scale;
  const char* volts;
  const char* value;
};
class RenderValue : public ::testing::TestWithParam<ValueCase> {};
TEST_P(RenderValue, IsTheShortestDecimalOfTheCounts) {
  const ValueCase& c = GetParam();
  const std::string state = http::StateJson(OneConverter(c.count, c.scale, "tank"));
  EXPECT_NE(state.find(std::string("\"volts\":") + c.volts + ",\"value\":" + c.value + ","), std::string::npos) << state;
}
const ValueCase kValues[] = {
    {"ThreePointThree", 165, 1.0, "3.3", "3.3"},
    {"TimesThree", 165, 3.0, "3.3", "9.9"},
    {"TimesNineteenAndAHalf", 7, 19.5, "0.14", "2.73"},
    {"NegativeScale", 255, -0.5, "5.1", "-2.55"},
    {"ATenth", 33, 0.1, "0.66", "0.066"},
    {"Zero", 0, 20.0, "0", "0"},
};
INSTANTIATE_TEST_SUITE_P(Counts, RenderValue, ::testing::ValuesIn(kValues),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Render, ControlCharactersAndQuotesStayInsideTheString) {
  EXPECT_EQ(JsonString("a\"b\\c\n\x01"), "\"a\\\"b\\\\c\\u000a\\u0001\"");
  EXPECT_EQ(JsonNumber(std::numeric_limits<double>::infinity()), "null");
  EXPECT_EQ(JsonNumber(0.1f), "0.1");
}

}  // namespace
