// The emulators' command line: what is accepted, and a clear word for what
// is not.

#include <gtest/gtest.h>

#include <cmath>

#include "common/EmulatedNet.h"

#include <string>
#include <vector>

#include "common/CommandLine.h"

namespace {

// Runs argument lists through emulator::ParseCommandLine, as for a DS9097U, and checks the text it
// returns, which is empty when the line is accepted. A table of Case rows drives one parameterised
// test of acceptance and wording. Two plain tests go through the helper Parse instead: one
// compares the parsed values, the other builds an EmulatedNet from them and compares the
// converters' input levels at one instant.
struct Case {
  const char* name;
  std::vector<std::string> args;
  // Otherwise a fragment looked for anywhere in the message, so the wording around it can change
  // without touching the row.
  std::string error;  // empty: accepted
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case;
// a row is then shown by its name, not as a dump of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class EmulatorOptions : public ::testing::TestWithParam<Case> {};

TEST_P(EmulatorOptions, AcceptOrSayWhy) {
  emulator::CommandLine line;
  const std::string error = emulator::ParseCommandLine(emulator::Adapter::kDs9097U, GetParam().args, line);
  // Accepted rows need a branch of their own: find("") matches at position 0 of any string, so an
  // empty fragment would let every error pass.
  if (GetParam().error.empty()) {
    EXPECT_EQ(error, "");
  } else {
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  }
}

// Several rows sit just beside a limit: 5.12 V is accepted and 5.2 refused, and an ID of 15 digits
// fails where 16 pass. IDs are written CRC first and family code last, so A8... differs from the
// accepted A7... only in its CRC, and ...28 is not the DS2450's family 20h. The lambda turns each
// row's name into a test name, so names must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, EmulatorOptions,
    ::testing::Values(Case{"NoOptions", {}, ""},
                      Case{"Switches", {"--timing", "--no-device", "--trace"}, ""},
                      Case{"FourInputs", {"--inputs", "0,2.5,5.12,1"}, ""},
                      Case{"ThreeInputs", {"--inputs", "1,2,3"}, "four volt levels"},
                      Case{"FiveInputs", {"--inputs", "1,2,3,4,5"}, "four volt levels"},
                      Case{"InputAboveFullScale", {"--inputs", "1,2,3,5.2"}, "four volt levels"},
                      Case{"InputNotANumber", {"--inputs", "1,2,x,4"}, "four volt levels"},
                      Case{"Id", {"--id", "7F000000001B4A20"}, ""},
                      Case{"IdOneDigitShort", {"--id", "7F000000001B4A2"}, "16 hexadecimal digits"},
                      Case{"MoreConverters", {"--converter", "A766554433221120:0.5,1.5,2.5,3.5", "--converter",
                                              "2906E5D4C3B2A120"}, ""},
                      Case{"ConverterWithTheFirstsId", {"--converter", "0D00000007A35120"}, "is on the net already"},
                      Case{"ConverterTwice", {"--converter", "A766554433221120", "--converter", "A766554433221120:1,1,1,1"},
                           "is on the net already"},
                      Case{"ConverterOfAnotherFamily", {"--converter", "7F000000001B4A28"}, "a DS2450's ID"},
                      Case{"ConverterWithAWrongCrc", {"--converter", "A866554433221120"}, "its CRC right"},
                      Case{"ConverterWithThreeInputs", {"--converter", "A766554433221120:1,2,3"}, "four volt levels"},
                      Case{"NoOverdriveForTheFirstAndAFurther",
                           {"--converter", "A766554433221120", "--no-overdrive", "0D00000007A35120", "--no-overdrive",
                            "A766554433221120"}, ""},
                      Case{"NoOverdriveForOneNotThere", {"--no-overdrive", "A766554433221120"},
                           "the ID of a DS2450 on the net"},
                      Case{"SilentAfter", {"--silent-after", "12"}, ""},
                      Case{"NegativeByteCount", {"--garble-after", "-1"}, "count of bytes"},
                      Case{"OptionWithoutItsValue", {"--silent-after"}, "Missing value after '--silent-after'"},
                      Case{"FaultTimes", {"--power-cycle-at", "2.5", "--away-at", "3,1.5"}, ""},
                      Case{"AwayWithOneTime", {"--away-at", "3"}, "two times in seconds"},
                      Case{"PowerCycleNotATime", {"--power-cycle-at", "soon"}, "time in seconds"},
                      Case{"CorruptRead", {"--corrupt-read", "4"}, ""},
                      Case{"CorruptReadZero", {"--corrupt-read", "0"}, "1 or more"},
                      Case{"CorruptReadWithoutValue", {"--corrupt-read"}, "Missing value after '--corrupt-read'"},
                      Case{"UsbLatency", {"--usb-latency", "16"}, ""},
                      Case{"UsbLatencyNotMilliseconds", {"--usb-latency", "1.5"}, "needs milliseconds"},
                      Case{"UsbLatencyWithoutValue", {"--usb-latency"}, "Missing value after '--usb-latency'"},
                      Case{"ExtraArgument", {"--timing", "now"}, "unexpected argument \"now\""},
                      Case{"LineLimit", {"--line-limit", "9600"}, ""},
                      Case{"LineLimitNotARate", {"--line-limit", "fast"}, "needs a baud rate"},
                      Case{"UnknownOption", {"--speed"}, "Unknown option 'speed'"}),
    [](const auto& info) { return std::string(info.param.name); });

// Overwrites all of options with the result of a fresh CommandLine, even on an error; nothing set
// by an earlier call is carried over.
std::string Parse(const std::vector<std::string>& args, emulator::Options& options) {
  emulator::CommandLine line;
  const std::string error = emulator::ParseCommandLine(emulator::Adapter::kDs9097U, args, line);
  options = line.options;
  return error;
}

TEST(EmulatorOptionsValues, AreKept) {
  emulator::Options options;
  ASSERT_EQ(Parse({"--id", "7F000000001B4A20", "--inputs", "1,2,3,4", "--silent-after", "7", "--garble-after",
                   "9", "--timing"},
                  options),
            "");
  EXPECT_EQ(options.id, *tmex::RomFromText("7F000000001B4A20"));
  // The outer parentheses keep the preprocessor from splitting the macro's arguments at the commas
  // inside the braces.
  EXPECT_EQ(options.inputs, (std::array<double, 4>{1, 2, 3, 4}));
  EXPECT_EQ(options.silentAfter, 7u);
  EXPECT_EQ(options.garbleAfter, 9u);
  EXPECT_TRUE(options.timing);
  // Replaces the options checked above, so checks on the first command line must come before this
  // call.
  ASSERT_EQ(Parse({"--power-cycle-at", "2.5", "--away-at", "3,1.5", "--corrupt-read", "4"}, options), "");
  EXPECT_EQ(options.powerCycleAt, 2.5);
  EXPECT_EQ(options.away, (std::pair<double, double>{3, 1.5}));
  EXPECT_EQ(options.corruptRead, 4u);
  ASSERT_EQ(Parse({"--usb-latency", "1"}, options), "");
  EXPECT_EQ(options.usbLatency, std::chrono::milliseconds(1));
}

// --converter without inputs: the demo's waves, shifted for each, so that
// a user tells the converters apart; with inputs, those.
TEST(EmulatorConverters, WithoutInputsEachHasSignalsOfItsOwn) {
  emulator::Options options;
  ASSERT_EQ(Parse({"--converter", "A766554433221120", "--converter", "2906E5D4C3B2A120", "--converter",
                   "AA01020304050620:1,2,3,4"},
                  options),
            "");
  emulator::EmulatedNet net(options, std::make_shared<tmex::net::VirtualClock>());
  // Converters() holds only the added ones, in the order given; the net's first converter is
  // reached through Device().
  ASSERT_EQ(net.Converters().size(), 3u);
  // The levels are asked for at a stated time, so the test need not wait five seconds.
  const tmex::net::Nanos at = std::chrono::seconds(5);
  const double first = net.Device().Input(0, at), second = net.Converters()[0]->Input(0, at),
               third = net.Converters()[1]->Input(0, at);
  EXPECT_GT(std::abs(first - second), 0.1);
  EXPECT_GT(std::abs(second - third), 0.1);
  // The third pair needs its own check: two signals that both differ from the second could still
  // equal each other.
  EXPECT_GT(std::abs(first - third), 0.1);
  // Inputs count from 0, so input 2 of "1,2,3,4" is 3.0.
  EXPECT_EQ(net.Converters()[2]->Input(2, at), 3.0);
}

}  // namespace
