/*
 * Runs the LX207ba session calls against a scripted FakeTmex, so no adapter is needed. A test
 * queues the driver's answers by call name in tmex.script, and the fake writes each driver call as
 * text into the Journal it shares with the test. The checks then cover both what comes back
 * through the reference parameters and which driver calls were made, in what order. The last tests
 * cover the plain text helpers, which need no driver.
 */
#include "onewire/LX207ba.h"

#include <gtest/gtest.h>

#include "../support/FakeTmex.h"

namespace {

// handle and setup are the answers scripted for the driver, and handle is also the value the
// caller must get back. The remaining fields are expectations.
struct StartCase {
  const char* name;
  int32_t handle;
  int32_t setup;
  const char* errText;
  int32_t errCode;
  std::vector<std::string> calls;
};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

class StartSessionTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartSessionTest, StoresTextCodeAndHandle) {
  const StartCase& c = GetParam();
  Journal journal;
  FakeTmex tmex(journal);
  tmex.script["Start"] = {c.handle};
  tmex.script["Setup"] = {c.setup};
  // The three outputs start with values that no case expects, so one that is left unwritten fails
  // the test. The "Started" case needs this for the text, which must be emptied.
  int32_t handle = -99;
  std::string errText = "left over";
  int32_t errCode = -99;
  LX207ba::StartSession(tmex, handle, 3, 5, errText, 255, errCode);
  EXPECT_EQ(handle, c.handle);
  EXPECT_EQ(errText, c.errText);
  EXPECT_EQ(errCode, c.errCode);
  EXPECT_EQ(journal, c.calls);
}

// A handle of 0 or less stops the start before Setup and itself becomes the code, so the scripted
// setup of 1 goes unused there. With a handle of 12 the code is Setup's result: 1 leaves the text
// empty, 3 adds the MicroLan sentence, and -1 gives the bare "L27ba8".
INSTANTIATE_TEST_SUITE_P(
    StartSession, StartSessionTest,
    ::testing::Values(
        StartCase{"NoHandle", 0, 1, "L27ba7", 0, {"Start(3,5,0)"}},
        StartCase{"NegativeHandle", -4, 1, "L27ba7", -4, {"Start(3,5,0)"}},
        StartCase{"NetSetUpFindsNoMicroLan", 12, 3, "L27ba8- MicroLan does not exist.", 3,
                  {"Start(3,5,0)", "Setup(12)"}},
        StartCase{"NetSetUpFails", 12, -1, "L27ba8", -1, {"Start(3,5,0)", "Setup(12)"}},
        StartCase{"Started", 12, 1, "", 1, {"Start(3,5,0)", "Setup(12)"}}),
    [](const auto& info) { return info.param.name; });

TEST(EndSession, GoodEndKeepsTextAndSetsCodeOne) {
  Journal journal;
  FakeTmex tmex(journal);
  std::string errText = "earlier";
  int32_t errCode = 0;
  LX207ba::EndSession(tmex, 12, errText, 255, errCode);
  EXPECT_EQ(errText, "earlier");
  EXPECT_EQ(errCode, 1);
  EXPECT_EQ(journal, (Journal{"End(12)"}));
}

TEST(EndSession, FailedEndStoresL27ba9AndTheResult) {
  Journal journal;
  FakeTmex tmex(journal);
  tmex.script["End"] = {-13};
  std::string errText;
  int32_t errCode = 0;
  LX207ba::EndSession(tmex, 12, errText, 255, errCode);
  EXPECT_EQ(errText, "L27ba9");
  EXPECT_EQ(errCode, -13);
}

TEST(ErrorText, IsCutToItsCapacity) {
  Journal journal;
  FakeTmex tmex(journal);
  tmex.script["Start"] = {12};
  tmex.script["Setup"] = {3};
  int32_t handle = 0;
  std::string errText;
  int32_t errCode = 0;
  // With a capacity of 10, the six characters of "L27ba8" and the two of "- " leave room for "Mi"
  // only.
  LX207ba::StartSession(tmex, handle, 1, 5, errText, 10, errCode);
  EXPECT_EQ(errText, "L27ba8- Mi");
}

TEST(FormatTmexError, NamesTheStringAndTheCodeWithItsSign) {
  const std::string zero = LX207ba::FormatTmexError("L27ba7", 0);
  EXPECT_EQ(zero, "String: L27ba7 Dallas: 0");
  EXPECT_EQ(zero.size(), 24u);
  EXPECT_EQ(LX207ba::FormatTmexError("L27ba7", -5), "String: L27ba7 Dallas: -5");
  EXPECT_EQ(LX207ba::FormatTmexError("L27ba8", 2147483647), "String: L27ba8 Dallas: 2147483647");
}

TEST(ClipMessage, KeepsUpTo248AndClipsLonger) {
  const std::string exact(248, 'x');
  EXPECT_EQ(LX207ba::ClipMessage(exact), exact);
  // 249 is the first length over the limit. The result is 248 + 7 = 255 characters, so clipping
  // makes this text longer. The differing first character shows that the head of the text is kept.
  for (std::size_t length : {249u, 1000u}) {
    std::string text(length, 'y');
    text[0] = 'a';
    const std::string clipped = LX207ba::ClipMessage(text);
    EXPECT_EQ(clipped.size(), 255u);
    EXPECT_EQ(clipped, text.substr(0, 248) + "CLIPPED");
  }
}

TEST(UnitVersion, IsTheSessionUnitsText) { EXPECT_EQ(LX207ba::UnitVersion(), "aca 5 Mar 05"); }

}  // namespace
