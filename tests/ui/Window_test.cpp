/*
 * Compares the main window's controls, geometry and link to the monitor state with fixed expected
 * values, then checks how the Qt toolkit handles quitting and message boxes. Window tests build
 * the window directly when they need it as constructed, and through Create() when the bars must
 * already drive labels and state. A test that depends on the real frame shows the window and pumps
 * events before it measures. The toolkit tests use no window: they own a QtToolkit, and where they
 * run the event loop, timers set the order of events.
 */
#include <QMessageBox>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include "../support/WindowFixture.h"
#include "ui/QtToolkit.h"

namespace {

// One expected control. The position is relative to the parent, so meHelp at 32,24 inside paHelp
// at 264,0 lies at 296,24 in the window. The kind is a Qt class name given to inherits(), which a
// subclass also satisfies.
struct ControlRow {
  const char* name;
  const char* kind;
  const char* parent;
  int left, top, width, height;  // width 0: a label, sized to its text
  const char* text;
};

// Controls are found by object name, so the order of rows carries no meaning. Memo1 ends at 176 +
// 205 = 381, the client height that later tests build on.
const ControlRow kLayout[] = {
    {"laADCa", "QLabel", "QM471f1", 192, 88, 0, 0, "laADCa"},
    {"laADCb", "QLabel", "QM471f1", 251, 88, 0, 0, "laADCb"},
    {"laADCc", "QLabel", "QM471f1", 309, 88, 0, 0, "laADCc"},
    {"laADCd", "QLabel", "QM471f1", 368, 88, 0, 0, "laADCd"},
    {"Label1", "QLabel", "QM471f1", 40, 88, 0, 0, "ADC A,B,C and D values...."},
    {"Label2", "QLabel", "QM471f1", 4, 112, 0, 0, "Sensitivity: Delta to trigger new log entry"},
    {"laSens", "QLabel", "QM471f1", 328, 112, 0, 0, "laSens"},
    {"Label3", "QLabel", "QM471f1", 8, 144, 0, 0, "S/M boundary"},
    {"Label4", "QLabel", "QM471f1", 228, 144, 0, 0, "M/L boundary"},
    {"laSM", "QLabel", "QM471f1", 188, 144, 0, 0, "laSM"},
    {"laML", "QLabel", "QM471f1", 412, 144, 0, 0, "laML"},
    {"Memo1", "QPlainTextEdit", "QM471f1", 0, 176, 460, 205, "Memo1"},
    {"buHelp", "QPushButton", "QM471f1", 7, 4, 66, 25, "Help"},
    {"meFile", "QPlainTextEdit", "QM471f1", 100, 24, 325, 57, "meFile"},
    {"buQuit", "QPushButton", "QM471f1", 8, 32, 65, 25, "Quit"},
    {"paHelp", "QFrame", "QM471f1", 264, 0, 113, 89, "paHelp"},
    {"meHelp", "QPlainTextEdit", "paHelp", 32, 24, 57, 33, "meHelp"},
    {"buDoneWithHelp", "QPushButton", "paHelp", 40, 48, 41, 17, "Okay"},
    {"RadioButton1", "QRadioButton", "QM471f1", 172, 4, 193, 17, "Winks to show program is running"},
    {"buLog", "QPushButton", "QM471f1", 368, 108, 81, 25, "Log"},
    {"ScrollBar1", "QScrollBar", "QM471f1", 204, 112, 113, 16, ""},
    {"sbSM", "QScrollBar", "QM471f1", 84, 142, 101, 16, ""},
    {"sbML", "QScrollBar", "QM471f1", 304, 142, 97, 16, ""},
};

// Tries each widget family in turn, because Qt has no common text accessor. Panel is reached by
// dynamic_cast, which works whether or not the class declares Q_OBJECT. Scroll bars match nothing
// and give the empty text their rows expect.
QString TextOf(QWidget* w) {
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  if (auto* m = qobject_cast<QPlainTextEdit*>(w)) return m->toPlainText();
  if (auto* p = dynamic_cast<Panel*>(w)) return p->Caption();
  return {};
}

class WindowTest : public WindowFixture {};

TEST_F(WindowTest, LayoutOfEveryControl) {
  window = std::make_unique<TQM471f1>(tmex, ui, clock);
  for (const ControlRow& row : kLayout) {
    SCOPED_TRACE(row.name);
    auto* w = window->findChild<QWidget*>(row.name);
    // Fatal on purpose: the checks below dereference the pointer. The trace above names the row
    // that failed.
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->inherits(row.kind));
    EXPECT_EQ(w->parentWidget()->objectName().toStdString(), row.parent);
    EXPECT_EQ(w->pos(), QPoint(row.left, row.top));
    if (row.width > 0) {
      EXPECT_EQ(w->size(), QSize(row.width, row.height));
    } else {
      EXPECT_EQ(w->size(), w->sizeHint());  // labels size themselves
    }
    EXPECT_EQ(TextOf(w).toStdString(), row.text);
  }
  EXPECT_FALSE(window->Timer1()->isActive());
  EXPECT_EQ(window->pos(), QPoint(143, 93));
  EXPECT_EQ(window->font().pointSize(), 8);
}

TEST_F(WindowTest, BarsMemosAndFreshState) {
  window = std::make_unique<TQM471f1>(tmex, ui, clock);
  struct Bar {
    QScrollBar* bar;
    int min, max, pos;
  };
  // All three ranges fit the uint8_t fields of the monitor state. Qt's default page step is 10, so
  // a page step of 1 has to be set explicitly.
  for (const Bar& b : {Bar{window->ScrollBar1(), 1, 40, 5}, Bar{window->sbSM(), 0, 254, 100},
                       Bar{window->sbML(), 1, 255, 220}}) {
    EXPECT_EQ(b.bar->minimum(), b.min);
    EXPECT_EQ(b.bar->maximum(), b.max);
    EXPECT_EQ(b.bar->value(), b.pos);
    EXPECT_EQ(b.bar->singleStep(), 1);
    EXPECT_EQ(b.bar->pageStep(), 1);
    EXPECT_EQ(b.bar->orientation(), Qt::Horizontal);
  }
  EXPECT_EQ(window->Memo1()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_TRUE(window->Memo1()->isReadOnly());
  EXPECT_EQ(window->Memo1()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(window->meFile()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_FALSE(window->RadioButton1()->isChecked());
  // Zero-filled until start-up copies the bars in.
  const MonitorState& st = window->State();
  // The bars already stand at 5, 100 and 220 here, so zeros show that construction alone does not
  // copy them.
  EXPECT_EQ(st.Sensitivity, 0);
  EXPECT_EQ(st.BoundarySM, 0);
  EXPECT_EQ(st.BoundaryML, 0);
  EXPECT_FALSE(st.IniOk);
}

// The memo's height is the outer height (frame included) less 203; shown
// windows on this platform have a frame of their own, as the window system
// reports it.
void ExpectMemoRule(TQM471f1& w) {
  // An outer height of 408 gives a memo of 205, and anything up to 203 gives 0. Since the memo
  // also ends at the client's bottom edge, its top is 203 less the frame's share of the height. It
  // therefore stays put while the window grows, as long as the clamp is not reached.
  EXPECT_EQ(w.Memo1()->height(), std::max(0, w.frameGeometry().height() - TQM471f1::kMemoRule));
  EXPECT_EQ(w.Memo1()->y() + w.Memo1()->height(), w.height());
  EXPECT_EQ(w.Memo1()->x(), 0);
  EXPECT_EQ(w.Memo1()->width(), w.width());
}

TEST_F(WindowTest, ResizeRuleGivesEveryHeightChangeToTheMemo) {
  window = std::make_unique<TQM471f1>(tmex, ui, clock);
  window->show();
  // Lets the window system report the real frame, on which the memo rule depends.
  QApplication::processEvents();
  ExpectMemoRule(*window);
  const int top = window->Memo1()->y();
  const int height = window->Memo1()->height();
  const QRect buLog = window->buLog()->geometry();
  // No events are pumped before the checks, so the memo must be laid out within the resize itself.
  window->resize(window->width(), window->height() + 100);
  EXPECT_EQ(window->Memo1()->height(), height + 100);
  EXPECT_EQ(window->Memo1()->y(), top);
  window->resize(window->width() + 50, window->height());
  EXPECT_EQ(window->Memo1()->width(), window->width());
  EXPECT_EQ(window->Memo1()->y(), top);
  EXPECT_EQ(window->buLog()->geometry(), buLog);
  // Too small for any memo: height 0, nothing fails.
  for (int h : {150, 60, 1}) {
    window->resize(120, h);
    EXPECT_EQ(window->Memo1()->height(), 0) << h;
    // With no height left, the memo's top meets the client's bottom edge, so y equals the window
    // height.
    EXPECT_EQ(window->Memo1()->y(), h);
  }
  window->buHelpClick();  // help on a tiny window: the panel as tall as the room, the memo empty
  EXPECT_EQ(window->paHelp()->geometry(), QRect(0, 0, 120, 1));
  // The one-pixel border on each side leaves 118 across but -1 down. The inner memo is then
  // expected to be empty both ways, not 118 wide.
  EXPECT_EQ(window->meHelp()->geometry(), QRect(1, 1, 0, 0));
}

TEST_F(WindowTest, UnframedWindowTakesTheDesignFrame) {
  window = std::make_unique<TQM471f1>(tmex, ui, clock);
  // With no real frame to measure, 205 corresponds to an outer height of 408, which is 27 more
  // than the client's 381.
  EXPECT_EQ(window->Memo1()->geometry(), QRect(0, 176, 460, 205));
}

TEST_F(WindowTest, MaximisedMemoKeepsItsTop) {
  window = std::make_unique<TQM471f1>(tmex, ui, clock);
  window->show();
  QApplication::processEvents();
  const int top = window->Memo1()->y();
  window->showMaximized();
  QApplication::processEvents();
  // Proves that maximising took effect; otherwise an unchanged top would say nothing.
  EXPECT_GT(window->height(), 381);
  EXPECT_EQ(window->Memo1()->y(), top);
  ExpectMemoRule(*window);
  window->showNormal();
  QApplication::processEvents();
  EXPECT_EQ(window->Memo1()->y(), top);
  ExpectMemoRule(*window);
}

TEST_F(WindowTest, BarsConvertAndLabelPlainDecimals) {
  Create();
  struct Step {
    QScrollBar* bar;
    int value;
    QLabel* label;
    const uint8_t* field;
  };
  const MonitorState& st = window->State();
  // setValue() signals only a real change, so every step moves its bar to a new value: ScrollBar1
  // goes to 1 and then 40. Between them the steps reach both ends of each range. The field
  // pointers refer to the live state, so each is read after its bar has moved.
  const Step steps[] = {{window->ScrollBar1(), 1, window->laSens(), &st.Sensitivity},
                        {window->ScrollBar1(), 40, window->laSens(), &st.Sensitivity},
                        {window->sbSM(), 0, window->laSM(), &st.BoundarySM},
                        {window->sbSM(), 254, window->laSM(), &st.BoundarySM},
                        {window->sbML(), 255, window->laML(), &st.BoundaryML},
                        {window->sbML(), 1, window->laML(), &st.BoundaryML}};
  for (const Step& s : steps) {
    s.bar->setValue(s.value);
    EXPECT_EQ(s.label->text().toStdString(), std::to_string(s.value));
    EXPECT_EQ(*s.field, s.value);
    EXPECT_EQ(s.label->size(), s.label->sizeHint());
  }
}

TEST_F(WindowTest, DraggingAThumbUpdatesWhileItMoves) {
  Create();
  // While the slider is held down, its position reaches the value only if tracking is on. Without
  // tracking, label and state would change at release.
  window->sbSM()->setSliderDown(true);
  window->sbSM()->setSliderPosition(37);
  EXPECT_EQ(window->laSM()->text(), "37");
  EXPECT_EQ(window->State().BoundarySM, 37);
  window->sbSM()->setSliderPosition(38);
  EXPECT_EQ(window->laSM()->text(), "38");
  window->sbSM()->setSliderDown(false);
}

TEST_F(WindowTest, HelpFillsTheFreeAreaAndPlacesOkay) {
  Create();
  window->show();
  window->buHelp()->click();
  EXPECT_TRUE(window->paHelp()->isVisible());
  EXPECT_FALSE(window->RadioButton1()->isVisible());
  const int free = window->Memo1()->y();  // the client area above the memo
  const int inner = window->width() - 2;
  EXPECT_EQ(window->paHelp()->geometry(), QRect(0, 0, window->width(), free));
  EXPECT_EQ(window->meHelp()->geometry(), QRect(1, 1, inner, free - 2));
  // Okay is placed from the inner area's right and bottom edges, in panel coordinates. With a
  // width of 460 and 176 free, x is 458 - 65 = 393 and y is 176 - 2 - 25 = 149.
  EXPECT_EQ(window->buDoneWithHelp()->geometry(), QRect(inner - 65, free - 2 - 25, 41, 17));
  // In front of the panel stay the wink, Log and the bars; behind it the
  // labels and the two buttons.
  auto top = [this](QWidget* w) {
    // childAt() returns the innermost visible child at a point. A control behind the panel
    // therefore yields the viewport of the help memo covering it, and one in front yields itself.
    return window->childAt(w->geometry().center());
  };
  EXPECT_EQ(top(window->buLog()), window->buLog());
  EXPECT_EQ(top(window->ScrollBar1()), window->ScrollBar1());
  EXPECT_EQ(top(window->sbML()), window->sbML());
  EXPECT_EQ(top(window->buQuit()), window->meHelp()->viewport());
  EXPECT_EQ(top(window->buHelp()), window->meHelp()->viewport());
  EXPECT_EQ(top(window->Label1()), window->meHelp()->viewport());
  EXPECT_EQ(top(window->Memo1()), window->Memo1()->viewport());

  // Resizing: panel and memo follow, Okay stays until the next Help.
  window->resize(560, window->height() + 100);
  // The extra 100 in height goes to Memo1, so the free area keeps its height and the panel only
  // widens.
  EXPECT_EQ(window->paHelp()->geometry(), QRect(0, 0, 560, free));
  EXPECT_EQ(window->meHelp()->geometry(), QRect(1, 1, 558, free - 2));
  EXPECT_EQ(window->buDoneWithHelp()->pos(), QPoint(inner - 65, free - 2 - 25));
  window->buDoneWithHelp()->click();
  EXPECT_FALSE(window->paHelp()->isVisible());
  EXPECT_TRUE(window->RadioButton1()->isVisible());
  window->buHelp()->click();
  // Help computes the place afresh from the new width: 558 - 65 = 493.
  EXPECT_EQ(window->buDoneWithHelp()->pos(), QPoint(558 - 65, free - 2 - 25));
}

// Closes every box that opens, recording its text, once `release` says so.
struct BoxCloser {
  QStringList texts;
  bool release = true;
  QTimer timer;
  BoxCloser() {
    QObject::connect(&timer, &QTimer::timeout, [this] {
      auto* box = OpenBox();
      // A box that may not be closed yet is simply looked at again on the next tick, 10 ms later.
      if (box == nullptr || !release) return;
      texts << box->text();
      box->accept();
    });
    // Polling works because a modal box runs its own event loop, which keeps this timer firing.
    timer.start(10);
  }
};

TEST(QtToolkitTest, QuitWaitsForTheRunningHandlerAndTheOpenBox) {
  QtToolkit toolkit;
  BoxCloser closer;
  closer.release = false;
  Journal log;
  QTimer::singleShot(0, [&] {
    // A handler that pumps, then shows a box; Quit arrives during both.
    QTimer::singleShot(5, [&] { toolkit.Terminate(); log.push_back("quit requested"); });
    // The 50 sleeps last at least 50 ms, so the 5 ms timer fires while messages are being pumped.
    for (int i = 0; i < 50; ++i) {
      toolkit.ProcessMessages();
      QThread::msleep(1);
    }
    log.push_back("pumping done");
    // Must be armed before ShowMessage(), which blocks. Firing inside the box's loop, it shows
    // that the earlier quit request did not dismiss the box.
    QTimer::singleShot(100, [&] {
      log.push_back("box still open");
      closer.release = true;
    });
    toolkit.ShowMessage("hello\rworld");
    log.push_back("handler done");
  });
  // Returns only through the quit request, so a complete journal means the handler was allowed to
  // finish first.
  QApplication::exec();
  EXPECT_EQ(log, (Journal{"quit requested", "pumping done", "box still open", "handler done"}));
  EXPECT_EQ(closer.texts, QStringList{"hello\nworld"});
  EXPECT_TRUE(toolkit.Terminated());
}

// While the window runs: the caller goes on at once, the box stays until it
// is closed, and a text that is open is not opened a second time.
TEST(QtToolkitTest, BoxesLeftOpenLetTheCallerGoOnAndAreNotOpenedTwice) {
  // Declared outside the block so that it can still be examined after the toolkit is destroyed.
  QPointer<QMessageBox> left;
  {
    QtToolkit toolkit;
    toolkit.LeaveBoxesOpen();
    auto texts = [&toolkit] {
      QStringList shown;
      for (QMessageBox* box : toolkit.OpenBoxes()) shown << box->text();
      return shown;
    };
    toolkit.ShowMessage("lost");
    toolkit.ShowMessage("lost");
    toolkit.ShowMessage("other");
    toolkit.ShowError("lost");  // an error report is another box
    // The repeated "lost" is dropped. ShowError() adds a full stop, so its text differs and gets a
    // box of its own.
    EXPECT_EQ(texts(), (QStringList{"lost", "other", "lost."}));
    for (QMessageBox* box : toolkit.OpenBoxes()) {
      EXPECT_TRUE(box->isVisible());
      EXPECT_FALSE(box->isModal());
    }
    toolkit.OpenBoxes().front()->accept();
    // No event loop is running here, so pending deferred deletions have to be delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(texts(), (QStringList{"other", "lost."}));
    toolkit.ShowMessage("lost");  // closed: it may come again
    EXPECT_EQ(texts(), (QStringList{"other", "lost.", "lost"}));
    // Quit does not wait for a box left open; the box goes with the toolkit
    // at the latest.
    left = toolkit.OpenBoxes().front();
    // Queued so that Terminate() runs once exec() has started.
    QTimer::singleShot(0, [&] { toolkit.Terminate(); });
    QApplication::exec();
  }
  EXPECT_TRUE(left.isNull());
}

TEST(QtToolkitTest, TitleStartsAsThePlatformDefault) {
  QtToolkit toolkit;
  EXPECT_EQ(toolkit.Title(), QCoreApplication::applicationName().toStdString());
  // A "\r\n" pair becomes one line break rather than two, a lone "\r" becomes "\n", and an
  // existing "\n" stays.
  EXPECT_EQ(QtToolkit::DisplayText("a\r\nb\rc\n"), "a\nb\nc\n");
}

}  // namespace
