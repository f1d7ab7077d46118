/*
 * Checks how CheckSession reacts to the driver's answer about the current session. The fixture
 * supplies the link, its state st, the scripted tmex and the ui, and one journal takes both driver
 * calls and message boxes, so their relative order is tested too. An answer of 1 is merely stored,
 * while other answers give a box and then a new start, unless an error text is already pending.
 */
#include "onewire/SessionCheck.h"

#include "../support/LinkFixture.h"

namespace {

class SessionCheckTest : public LinkFixture {};

TEST_F(SessionCheckTest, ValidSessionChangesNothingButLastResult) {
  st.SessionHandle = 12;
  st.LastResult = -7;
  CheckSession(link, 41);
  EXPECT_EQ(st.LastResult, 1);
  EXPECT_EQ(journal, (Journal{"Valid(12)"}));
}

TEST_F(SessionCheckTest, InvalidSessionIsReportedAndStartedAnew) {
  st.SessionHandle = 12;
  tmex.script["Valid"] = {0};
  // The new start must replace handle 12 with 13, and Setup must then be called with the new
  // handle.
  tmex.script["Start"] = {13};
  CheckSession(link, 61);
  EXPECT_EQ(journal,
            (Journal{"Valid(12)",
                     "Box: Something made session invalid at check 61. Problem was: 0. "
                     "Re-establishing.",
                     "Start(2,5,0)", "Setup(13)"}));
  EXPECT_EQ(st.SessionHandle, 13);
  EXPECT_EQ(st.ErrText, "");
  EXPECT_EQ(st.ErrCode, 1);
  // LastResult keeps the answer of the validity check, 0, while the result of the new set-up goes
  // to ErrCode.
  EXPECT_EQ(st.LastResult, 0);
}

TEST_F(SessionCheckTest, PendingErrorGivesTheBoxButNoNewStart) {
  st.SessionHandle = 12;
  // A text that is not empty holds back the new start, so handle 12 stays, although the box still
  // says "Re-establishing."
  st.ErrText = "L27ba9";
  tmex.script["Valid"] = {-13};
  CheckSession(link, 3);
  EXPECT_EQ(journal, (Journal{"Valid(12)",
                              "Box: Something made session invalid at check 3. Problem was: "
                              "-13. Re-establishing."}));
  EXPECT_EQ(st.SessionHandle, 12);
}

TEST_F(SessionCheckTest, FailedHandleLeadsToBoxAndNewStart) {
  st.SessionHandle = -4;
  tmex.script["Valid"] = {0};
  // The second failure shows that a start answering 0 overwrites the old -4 and ends before Setup.
  tmex.script["Start"] = {0};
  CheckSession(link, 241);
  EXPECT_EQ(journal, (Journal{"Valid(-4)",
                              "Box: Something made session invalid at check 241. Problem was: "
                              "0. Re-establishing.",
                              "Start(2,5,0)"}));
  EXPECT_EQ(st.SessionHandle, 0);
  EXPECT_EQ(st.ErrText, "L27ba7");
}

TEST_F(SessionCheckTest, ReportProblemMessages) {
  ReportProblem(link, 116, -1, "GCVTMRom reported problem: ");
  ReportProblem(link, 246, 0, "Problem at TMTouchRest of Call for Convert");
  ReportProblem(link, 255, -32768, "x");
  // The code follows the text after one added space, so the first text, which ends in a space
  // itself, shows two. No space comes between "location" and the number.
  EXPECT_EQ(ui.messages, (std::vector<std::string>{
                             "GCVTMRom reported problem:  -1 at location116",
                             "Problem at TMTouchRest of Call for Convert 0 at location246",
                             "x -32768 at location255"}));
}

}  // namespace
