#include "../support/WindowFixture.h"
#include "app/StartUp.h"

namespace {

class StartUpTest : public WindowFixture {};

TEST_F(StartUpTest, StateAfterAnAcceptedFileAndAWorkingConverter) {
  Create();
  const MonitorState& st = window->State();
  EXPECT_EQ(window->laSens()->text(), "5");
  EXPECT_EQ(window->laSM()->text(), "100");
  EXPECT_EQ(window->laML()->text(), "220");
  EXPECT_EQ(st.Sensitivity, 5);
  EXPECT_EQ(st.BoundarySM, 100);
  EXPECT_EQ(st.BoundaryML, 220);
  EXPECT_EQ(window->buLog()->text(), "Log");
  EXPECT_FALSE(st.Logging);
  EXPECT_EQ(st.ErrText, "");
  EXPECT_TRUE(st.IniOk);
  EXPECT_EQ(st.ChipRom, (std::array<uint8_t, 8>{0x20, 0x4A, 0x1B, 0, 0, 0, 0, 0x7F}));

  const auto notes = Log();
  ASSERT_EQ(notes.size(), 8u);
  EXPECT_NE(notes[7].find("\"1-Wire\" is a trademark of Dallas Semiconductor"), std::string::npos);
  const auto help = MemoLines(window->meHelp());
  ASSERT_EQ(help.size(), 6u);
  EXPECT_NE(help[0].find("MicroLan"), std::string::npos);
  EXPECT_EQ(std::vector<std::string>(help.begin() + 1, help.end()),
            (std::vector<std::string>{" ", "", " ", "", " "}));

  EXPECT_FALSE(window->meFile()->isVisibleTo(window.get()));
  EXPECT_EQ(window->meFile()->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(MemoLines(window->meFile()),
            (std::vector<std::string>{"aaQM471ini.txt file", "2 port", "5 type",
                                      "IDA:7F000000001B4A20"}));
  EXPECT_FALSE(window->paHelp()->isVisibleTo(window.get()));
  EXPECT_TRUE(window->RadioButton1()->isVisibleTo(window.get()));
  EXPECT_EQ(window->windowTitle(), "QM471- Read DS2450 ADC.  Ver: 10 May 05");
  EXPECT_EQ(ui.Title(), "QM471");
  EXPECT_TRUE(window->Timer1()->isActive());
  EXPECT_EQ(window->Timer1()->interval(), 300);
  EXPECT_TRUE(ui.messages.empty());
  // The set-up ran once on the configured port and type.
  EXPECT_EQ(journal.front(), "Start(2,5,0)");
  EXPECT_EQ(journal.back(), "End(7)");
}

TEST_F(StartUpTest, VersionWarningComesFirstWithTheDefaultTitle) {
  for (const std::string version : {"", "ac", "xyz 1 Jan 99", "Aca 5 Mar 05"}) {
    SCOPED_TRACE(version);
    journal.clear();
    ui.messages.clear();
    std::vector<std::string> titles;
    ui.onMessage = [&](const std::string&) { titles.push_back(ui.Title()); };
    ui.SetTitle("qm471");
    window = std::make_unique<TQM471f1>(tmex, ui, clock);
    FormCreate(*window, version);  // no file: the guidance follows
    ASSERT_EQ(ui.messages.size(), 4u);
    EXPECT_EQ(ui.messages[0], kVersionWarning);
    EXPECT_EQ(titles[0], "qm471");
    EXPECT_EQ(titles[1], "QM471");
  }
}

TEST_F(StartUpTest, RejectedFileTouchesNothingElse) {
  Create(false);
  EXPECT_EQ(ui.messages.size(), 3u);
  EXPECT_TRUE(ui.Terminated());
  EXPECT_EQ(tmex.CallCount(), 0u);
  EXPECT_FALSE(window->Timer1()->isActive());
  EXPECT_EQ(Log(), (std::vector<std::string>{"Memo1"}));
}

TEST_F(StartUpTest, FailingSetUpStillStartsTheTimer) {
  tmex.script["Start"] = {-20};
  Create();
  EXPECT_EQ(ui.messages.size(), 2u);
  EXPECT_TRUE(window->Timer1()->isActive());
  EXPECT_FALSE(ui.Terminated());
}

}  // namespace
