// The emulators' command line: what is accepted, and a clear word for what
// is not.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/PtyEmulator.h"

namespace {

struct Case {
  std::vector<std::string> args;
  std::string error;  // empty: accepted
};

class EmulatorOptions : public ::testing::TestWithParam<Case> {};

TEST_P(EmulatorOptions, AcceptOrSayWhy) {
  emulator::Options options;
  const std::string error = emulator::ParseOptions(GetParam().args, options);
  if (GetParam().error.empty()) {
    EXPECT_EQ(error, "");
  } else {
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmulatorOptions,
    ::testing::Values(Case{{}, ""}, Case{{"--timing", "--no-device", "--trace"}, ""},
                      Case{{"--inputs", "0,2.5,5.12,1"}, ""},
                      Case{{"--inputs", "1,2,3"}, "four volt levels"},
                      Case{{"--inputs", "1,2,3,4,5"}, "four volt levels"},
                      Case{{"--inputs", "1,2,3,5.2"}, "four volt levels"},
                      Case{{"--inputs", "1,2,x,4"}, "four volt levels"},
                      Case{{"--id", "7F000000001B4A20"}, ""},
                      Case{{"--id", "7F000000001B4A2"}, "16 hexadecimal digits"},
                      Case{{"--silent-after", "12"}, ""},
                      Case{{"--garble-after", "-1"}, "count of bytes"},
                      Case{{"--silent-after"}, "needs a value"},
                      Case{{"--speed"}, "unknown option \"--speed\""}));

TEST(EmulatorOptionsValues, AreKept) {
  emulator::Options options;
  ASSERT_EQ(emulator::ParseOptions({"--id", "7F000000001B4A20", "--inputs", "1,2,3,4", "--silent-after",
                                    "7", "--garble-after", "9", "--timing"},
                                   options),
            "");
  EXPECT_EQ(options.id, *tmex::RomFromText("7F000000001B4A20"));
  EXPECT_EQ(options.inputs, (std::array<double, 4>{1, 2, 3, 4}));
  EXPECT_EQ(options.silentAfter, 7u);
  EXPECT_EQ(options.garbleAfter, 9u);
  EXPECT_TRUE(options.timing);
}

}  // namespace
