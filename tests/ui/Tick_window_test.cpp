/*
 * Calls the window's tick by hand on a scripted converter and checks what each reading leaves
 * behind in the labels, the wink, the memo, the log's file and the message boxes. The fixture sets
 * the readings to 10, 130, 240 and 99, which most expected lines build on. To make something
 * happen in the middle of a tick, a test keeps the converter busy or provokes a box and acts from
 * the toolkit's onPump or onMessage, which run while Timer1Timer is still on the stack.
 */
#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <algorithm>
#include <fstream>

#include "../support/WithoutAccess.h"

#include "../support/FakeConverter.h"
#include "../support/WindowFixture.h"
#include "ds2450/Adc.h"

namespace {

class TickWindowTest : public WindowFixture {
 protected:
  void SetUp() override {
    Create();
    // Drops the journal entries made at start-up, so that Starts counts only what the test itself
    // causes.
    Take();
    SetReadings({10, 130, 240, 99});
  }
  void SetReadings(std::array<int16_t, 4> readings) { converter.SetReadings(readings); }
  long Starts() const {
    return std::count_if(journal.begin(), journal.end(),
                         [](const std::string& e) { return e.rfind("Start(", 0) == 0; });
  }
};

TEST_F(TickWindowTest, TickShowsReadingsAndWinks) {
  window->Timer1Timer();
  EXPECT_EQ(window->laADCa()->text(), "10");
  EXPECT_EQ(window->laADCd()->text(), "99");
  EXPECT_EQ(window->laADCb()->size(), window->laADCb()->sizeHint());
  EXPECT_TRUE(window->RadioButton1()->isChecked());
  window->Timer1Timer();
  EXPECT_FALSE(window->RadioButton1()->isChecked());
  EXPECT_EQ(Log().size(), 8u);  // notes untouched while the log is stopped
}

// Sizes are kept per text, so a reading that comes back takes its own size
// again, also in a label that has not shown it before.
TEST_F(TickWindowTest, ReadingLabelsFollowTheirTextBothWays) {
  for (const char* text : {"5", "255", "5", "17", "255"}) {
    SCOPED_TRACE(text);
    window->ShowReading(0, text);
    window->ShowReading(3, text);
    EXPECT_EQ(window->laADCa()->size(), window->laADCa()->sizeHint());
    EXPECT_EQ(window->laADCd()->size(), window->laADCa()->size());
  }
  window->ShowReading(0, "5");
  const int narrow = window->laADCa()->width();
  window->ShowReading(0, "255");
  EXPECT_GT(window->laADCa()->width(), narrow);
}

TEST_F(TickWindowTest, StartLogStopResumeInTheMemo) {
  window->buLog()->click();
  EXPECT_TRUE(Log().empty());  // notes gone
  window->Timer1Timer();
  window->Timer1Timer();  // unchanged: no second line
  window->buLog()->click();
  SetReadings({11, 131, 241, 100});
  window->Timer1Timer();  // stopped
  window->buLog()->click();
  window->Timer1Timer();
  // With the boundaries at 100 and 220, channel D goes from S at 99 to M at 100, so the boundary
  // value itself belongs to M. The line after the resume comes although each channel moved by a
  // single count.
  EXPECT_EQ(Log(), (std::vector<std::string>{"10\t130\t240\t99\tS\tM\tL\tS", "- - - Stopped here - - -",
                                             "11\t131\t241\t100\tS\tM\tL\tM"}));
  EXPECT_EQ(window->buLog()->text(), "Stop Log");
}

TEST_F(TickWindowTest, ReadingThatFailedInTheReadShowsZerosAndLogsNothing) {
  window->buLog()->click();
  converter.readFaults = {{1, -30}};
  // The zeros are for display only: they must not replace the values last logged.
  const auto last = window->State().LastLogged;
  window->Timer1Timer();
  EXPECT_EQ(window->laADCa()->text(), "0");
  EXPECT_TRUE(ui.errors.empty());
  EXPECT_TRUE(window->RadioButton1()->isChecked());  // still alive
  EXPECT_EQ(window->State().LastLogged, last);
  EXPECT_TRUE(Log().empty());
}

// One box per distinct problem while a fault lasts; a reading without any
// problem makes every message news again.
// One box per message while a fault lasts; once a good reading has come,
// the same fault's box again only a minute after the last one was closed
// (these boxes close as they are shown).
TEST_F(TickWindowTest, LastingFaultGivesOneBoxPerMessageAndAgainAMinuteAfterAGoodReading) {
  tmex.defaults["Access"] = 0;  // the converter does not answer
  for (int i = 0; i < 5; ++i) window->Timer1Timer();
  EXPECT_EQ(ui.messages, (std::vector<std::string>{NotAnsweringMessage(window->State())}));
  tmex.defaults["Access"] = 1;
  window->Timer1Timer();  // sets the converter up and reads
  window->Timer1Timer();
  EXPECT_EQ(window->laADCb()->text(), "130");
  clock.now += std::chrono::seconds(30);
  tmex.defaults["Access"] = 0;
  window->Timer1Timer();
  window->Timer1Timer();
  EXPECT_EQ(ui.messages.size(), 1u);  // half a minute after it: not yet
  // The two steps add up to the full minute. The ticks held back at half a minute have not used
  // the message up, so it comes now.
  clock.now += std::chrono::seconds(30);
  window->Timer1Timer();
  EXPECT_EQ(ui.messages.size(), 2u);
}

TEST_F(TickWindowTest, ReadingWhoseOnlyProblemWasShownBeforeDoesNotReArm) {
  tmex.defaults["Reset"] = 0;  // report 246 every reading, the page still good
  window->Timer1Timer();
  window->Timer1Timer();
  window->Timer1Timer();
  // Each of the two messages appears once in three readings. A reading that still has a problem
  // does not count as a good one, even with usable values.
  EXPECT_EQ(ui.messages,
            (std::vector<std::string>{"Problem at TMTouchRest of Call for Convert 0 at location246",
                                      "Problem at TMTouchRest of set up ADC 0 at location115"}));
}

TEST_F(TickWindowTest, TickDuringTheWaitIsDropped) {
  converter.busy = {0, 0, 0};
  // Each of the three pumps calls the tick again while the outer one waits. Had the nested ticks
  // winked as well, four toggles would have left the button off, which the last check would catch.
  ui.onPump = [this] { window->Timer1Timer(); };
  window->Timer1Timer();
  EXPECT_EQ(Starts(), 1);
  EXPECT_EQ(ui.pumps, 3);
  EXPECT_TRUE(window->RadioButton1()->isChecked());  // one wink
}

TEST_F(TickWindowTest, TickDuringABoxIsDroppedAndTheErrorReportNeverStacks) {
  tmex.script["Reset"] = {0};  // report 246 in the first reading
  // The box opens inside the reading, so this nested tick arrives before the outer one has
  // finished. Letting it through would start a second conversion.
  ui.onMessage = [this](const std::string&) { window->Timer1Timer(); };
  window->Timer1Timer();
  EXPECT_EQ(Starts(), 1);
  EXPECT_EQ(ui.messages.size(), 1u);
}

TEST_F(TickWindowTest, LogClickDuringTheWaitTakesEffectInTheSameTick) {
  converter.busy = {0};
  // The log is still stopped when the tick begins and is started during the wait. The line appears
  // in the same tick, so whether to log is decided after the wait and not before it.
  ui.onPump = [this] { window->buLog()->click(); };
  window->Timer1Timer();
  EXPECT_EQ(Log(), (std::vector<std::string>{"10\t130\t240\t99\tS\tM\tL\tS"}));
}

TEST_F(TickWindowTest, StopDuringTheWaitWritesNoLineBehindTheMarker) {
  window->buLog()->click();
  SetReadings({50, 50, 50, 50});
  converter.busy = {0};
  // Here the click stops the log during the wait. The marker is written at once, so the readings
  // of 50 that arrive afterwards must not follow it.
  ui.onPump = [this] { window->buLog()->click(); };
  window->Timer1Timer();
  EXPECT_EQ(Log(), (std::vector<std::string>{"- - - Stopped here - - -"}));
}

TEST_F(TickWindowTest, SensitivityChangeDuringTheWaitTakesEffectInTheSameTick) {
  window->buLog()->click();
  window->Timer1Timer();
  SetReadings({30, 130, 240, 99});  // 20 counts on A
  converter.busy = {0};
  // The change on A is 20 counts, from 10 to 30, and the bar goes to 21 before the reading is
  // judged, so no line is written.
  ui.onPump = [this] { window->ScrollBar1()->setValue(21); };
  window->Timer1Timer();
  EXPECT_EQ(Log().size(), 1u);
  // A change equal to the sensitivity is enough for a line. The reading is still 30, as in the
  // tick before, so it is compared with the last logged 10 and not with the last reading.
  window->ScrollBar1()->setValue(20);
  window->Timer1Timer();
  EXPECT_EQ(Log().size(), 2u);
}

// The lines of the log's file.
std::vector<std::string> FileLines(const std::filesystem::path& path) {
  // A file that cannot be opened gives an empty list, so a caller that takes the first line needs
  // a file that exists.
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The log's file rows of one event, without their times.
std::vector<std::string> FileRows(const std::filesystem::path& path, const std::string& event) {
  std::vector<std::string> rows;
  for (const std::string& line : FileLines(path)) {
    const std::size_t comma = line.find(',');
    // The event is the second field, after the time. The comma is compared too, so that an event
    // whose name merely begins the same way does not match.
    if (line.compare(comma + 1, event.size() + 1, event + ",") == 0) rows.push_back(line.substr(comma + 1));
  }
  return rows;
}

TEST_F(TickWindowTest, TheFirstStartMakesTheFileTheTooltipNamesAndEveryEventIsARow) {
  EXPECT_FALSE(window->RecordFile().IsOpen());
  window->buLog()->click();
  ASSERT_TRUE(window->RecordFile().IsOpen());
  const std::filesystem::path path = window->RecordFile().Path();
  EXPECT_EQ(path.parent_path(), std::filesystem::current_path());
  EXPECT_TRUE(window->Memo1()->toolTip().contains(QString::fromStdString(path.string())));
  window->Timer1Timer();
  window->buLog()->click();
  window->buLog()->click();
  // The fault is set before three ticks, yet the file gets one fault row for them and no further
  // reading.
  converter.readFaults = {{1, -30}};
  window->Timer1Timer();
  window->Timer1Timer();
  window->Timer1Timer();
  EXPECT_EQ(FileLines(path).front(), kLogHeader);
  EXPECT_EQ(FileRows(path, "reading"),
            (std::vector<std::string>{"reading,10,130,240,99,0.20,2.60,4.80,1.98,S,M,L,S,"}));
  EXPECT_EQ(FileRows(path, "stop").size(), 1u);
  EXPECT_EQ(FileRows(path, "resume").size(), 1u);
  // The fields a reading would fill stay empty, so the text lands in the last column, which is
  // empty in a reading's row.
  EXPECT_EQ(FileRows(path, "fault"), (std::vector<std::string>{"fault,,,,,,,,,,,,,no answer"}));
  // Rows in the order of the events.
  std::vector<std::string> events;
  for (const std::string& line : FileLines(path)) {
    // Cuts out the text between the first and second comma. For the header this gives the column's
    // own name, hence "event" at the front of the expected list.
    const std::size_t from = line.find(',') + 1;
    events.push_back(line.substr(from, line.find(',', from) - from));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"event", "reading", "stop", "resume", "fault"}));
}

TEST_F(TickWindowTest, TheMemoKeepsItsNewestLinesAndTheFileEveryRow) {
  window->Memo1()->setMaximumBlockCount(3);
  window->buLog()->click();
  // The steps of 10 counts on A are above the sensitivity, so all six readings are logged. The
  // memo, cut to three lines, keeps 30, 40 and 50.
  for (int16_t n = 0; n < 6; ++n) {
    SetReadings({static_cast<int16_t>(10 * n), 130, 240, 99});
    window->Timer1Timer();
  }
  EXPECT_EQ(Log(), (std::vector<std::string>{"30\t130\t240\t99\tS\tM\tL\tS", "40\t130\t240\t99\tS\tM\tL\tS",
                                             "50\t130\t240\t99\tS\tM\tL\tS"}));
  EXPECT_EQ(FileRows(window->RecordFile().Path(), "reading").size(), 6u);
}

TEST_F(TickWindowTest, AFileThatCannotBeMadeGivesOneBoxAndTheMemoGoesOnWhileTheRowsWait) {
  {
    // Takes the rights from the directory, not from a file, so that creating the log in it fails.
    // They are back when the block ends, before the next tick.
    WithoutAccess locked(std::filesystem::current_path().string());
    window->buLog()->click();
  }
  ASSERT_EQ(ui.messages.size(), 1u);
  const std::string& box = ui.messages.front();
  // The rest of the file's name varies, so the message is checked in two pieces, before and after
  // it.
  EXPECT_EQ(box.rfind("The log cannot be written to " + std::filesystem::current_path().string() + "/QM471log-", 0), 0u)
      << box;
  EXPECT_NE(box.find(".csv: Permission denied. Its rows are kept and written as soon as the file can take them again."),
            std::string::npos)
      << box;
  window->Timer1Timer();
  window->buLog()->click();
  EXPECT_EQ(Log(), (std::vector<std::string>{"10\t130\t240\t99\tS\tM\tL\tS", "- - - Stopped here - - -"}));
  EXPECT_EQ(ui.messages.size(), 1u);
  EXPECT_FALSE(window->Memo1()->toolTip().contains(".csv"));
  EXPECT_EQ(window->GetMonitor().RecordFile().IsOpen(), false);
}

// Typed as a person types: a click into the log, then keys. Selecting and
// copying still work.
TEST_F(TickWindowTest, TheMemoTakesNoTypingButCanBeCopied) {
  window->show();
  window->activateWindow();
  window->buLog()->click();
  window->Timer1Timer();
  const std::vector<std::string> before = Log();
  // The click goes to the viewport, the child widget that receives a text edit's mouse events,
  // while the keys go to the memo itself.
  QTest::mouseClick(window->Memo1()->viewport(), Qt::LeftButton, {}, QPoint(40, 5));
  QTest::keyClicks(window->Memo1(), "XYZ");
  QTest::keyClick(window->Memo1(), Qt::Key_Return);
  QTest::keyClick(window->Memo1(), Qt::Key_Backspace);
  QTest::keyClick(window->Memo1(), Qt::Key_Delete);
  QApplication::clipboard()->setText("pasted");
  QTest::keyClick(window->Memo1(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(Log(), before);
  QTest::keyClick(window->Memo1(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(window->Memo1(), Qt::Key_C, Qt::ControlModifier);
  // The clipboard held "pasted" until now, so finding the log line there proves that the copy took
  // place.
  EXPECT_EQ(QApplication::clipboard()->text(), "10\t130\t240\t99\tS\tM\tL\tS");
}

}  // namespace
