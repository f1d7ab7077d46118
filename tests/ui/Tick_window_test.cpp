#include <algorithm>

#include "../support/WindowFixture.h"

namespace {

// The read transaction's high bytes: 0x10 + reading index per channel.
class TickWindowTest : public WindowFixture {
 protected:
  void SetUp() override {
    Create();
    Take();
    tmex.touch = [this](int16_t byte) -> int16_t {
      if (byte == 0x3C) {
        crcLeft_ = 2;
        readIndex_ = -1;
      }
      if (byte == 0xAA) readIndex_ = 0;
      if (byte != 0xFF) return byte;
      if (crcLeft_ > 0) {
        --crcLeft_;
        return 0x55;
      }
      if (readIndex_ < 0) return waitBusy-- > 0 ? 0 : 255;
      const int i = readIndex_++;
      if (i >= 8) return 0xEE;  // the page's CRC
      return static_cast<int16_t>(i % 2 == 1 ? readings[static_cast<std::size_t>(i / 2)] : 0);
    };
  }
  long Starts() const {
    return std::count_if(journal.begin(), journal.end(),
                         [](const std::string& e) { return e.rfind("Start(", 0) == 0; });
  }

  std::array<int16_t, 4> readings{10, 130, 240, 99};
  int waitBusy = 0;

 private:
  int readIndex_ = -1;
  int crcLeft_ = 0;
};

TEST_F(TickWindowTest, TickShowsReadingsAndWinks) {
  window->Timer1Timer();
  EXPECT_EQ(window->laADCa->text(), "10");
  EXPECT_EQ(window->laADCd->text(), "99");
  EXPECT_EQ(window->laADCb->size(), window->laADCb->sizeHint());
  EXPECT_TRUE(window->RadioButton1->isChecked());
  window->Timer1Timer();
  EXPECT_FALSE(window->RadioButton1->isChecked());
  EXPECT_EQ(Log().size(), 8u);  // notes untouched while the log is stopped
}

TEST_F(TickWindowTest, StartLogStopResumeInTheMemo) {
  window->buLog->click();
  EXPECT_TRUE(Log().empty());  // notes gone
  window->Timer1Timer();
  window->Timer1Timer();  // unchanged: no second line
  window->buLog->click();
  readings = {11, 131, 241, 100};
  window->Timer1Timer();  // stopped
  window->buLog->click();
  window->Timer1Timer();
  EXPECT_EQ(Log(), (std::vector<std::string>{"10\t130\t240\t99\tS\tM\tL\tS", "- - - Stopped here - - -",
                                             "11\t131\t241\t100\tS\tM\tL\tM"}));
  EXPECT_EQ(window->buLog->text(), "Stop Log");
}

TEST_F(TickWindowTest, NegativeReadingWhileALineIsDueGivesTheRangeError) {
  window->buLog->click();
  readings = {-1, 100, 100, 100};
  const auto last = window->State().LastLogged;
  window->Timer1Timer();
  EXPECT_EQ(window->laADCa->text(), "-1");
  EXPECT_EQ(ui.errors, (std::vector<std::string>{"Range check error."}));
  EXPECT_FALSE(window->RadioButton1->isChecked());
  EXPECT_EQ(window->State().LastLogged, last);
  EXPECT_TRUE(Log().empty());
  EXPECT_TRUE(window->Timer1->isActive());
  EXPECT_FALSE(window->TickRunning());
}

TEST_F(TickWindowTest, TickDuringTheWaitIsDropped) {
  waitBusy = 3;
  ui.onPump = [this] { window->Timer1Timer(); };
  window->Timer1Timer();
  EXPECT_EQ(Starts(), 1);
  EXPECT_EQ(ui.pumps, 3);
  EXPECT_TRUE(window->RadioButton1->isChecked());  // one wink
}

TEST_F(TickWindowTest, TickDuringABoxIsDroppedAndTheErrorReportNeverStacks) {
  tmex.script["Reset"] = {0};  // report 246 in the first reading
  ui.onMessage = [this](const std::string&) { window->Timer1Timer(); };
  window->Timer1Timer();
  EXPECT_EQ(Starts(), 1);
  EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(TickWindowTest, LogClickDuringTheWaitTakesEffectInTheSameTick) {
  waitBusy = 1;
  ui.onPump = [this] { window->buLog->click(); };
  window->Timer1Timer();
  EXPECT_EQ(Log(), (std::vector<std::string>{"10\t130\t240\t99\tS\tM\tL\tS"}));
}

TEST_F(TickWindowTest, StopDuringTheWaitWritesNoLineBehindTheMarker) {
  window->buLog->click();
  readings = {50, 50, 50, 50};
  waitBusy = 1;
  ui.onPump = [this] { window->buLog->click(); };
  window->Timer1Timer();
  EXPECT_EQ(Log(), (std::vector<std::string>{"- - - Stopped here - - -"}));
}

TEST_F(TickWindowTest, SensitivityChangeDuringTheWaitTakesEffectInTheSameTick) {
  window->buLog->click();
  window->Timer1Timer();
  readings = {30, 130, 240, 99};  // 20 counts on A
  waitBusy = 1;
  ui.onPump = [this] { window->ScrollBar1->setValue(21); };
  window->Timer1Timer();
  EXPECT_EQ(Log().size(), 1u);
  window->ScrollBar1->setValue(20);
  window->Timer1Timer();
  EXPECT_EQ(Log().size(), 2u);
}

}  // namespace
