// What only a real screen shows, on an X server under a window manager:
// the frame, focus moved by Tab presses, where a box lands, whether a log
// line wraps, and whether the captions fit with the font that resolved.

#include <QFontInfo>
#include <QLabel>
#include <QScrollBar>
#include <QMessageBox>
#include <QProcess>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "../support/WindowFixture.h"
#include "app/StartUp.h"
#include "ui/QtToolkit.h"

namespace {

// Long enough for a loaded machine; every wait ends as soon as it holds.
constexpr int kScreenWaitMs = 20000;

// Presses keys on the X server itself, into whatever has the focus.
void PressKey(const char* key) {
  QProcess::execute("xdotool", {"key", "--clearmodifiers", key});
  QTest::qWait(60);
}

class ScreenTest : public WindowFixture {
 protected:
  void SetUp() override {
    Create();
    window->Timer1()->stop();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kScreenWaitMs));
    // The manager reparents the window into its frame a moment after the map.
    ASSERT_TRUE(QTest::qWaitFor([this] { return window->frameGeometry().size() != window->size(); },
                                kScreenWaitMs));
    // The window then takes its design outer size; the tests judge that.
    (void)QTest::qWaitFor(
        [this] { return Outer().size() == QSize(TQM471f1::kDesignOuterWidth, TQM471f1::kDesignOuterHeight); },
        5000);
    Settle();
  }
  static void Settle() { QTest::qWait(150); }
  QRect Outer() const { return window->frameGeometry(); }
  std::string FocusName() const {
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName().toStdString() : "(none)";
  }
  // Focus names after each of `count` presses of `key`, from buQuit.
  std::vector<std::string> Walk(const char* key, int count) {
    window->activateWindow();
    (void)QTest::qWaitFor([this] { return window->isActiveWindow(); }, kScreenWaitMs);
    window->buQuit()->setFocus(Qt::OtherFocusReason);
    std::vector<std::string> order{FocusName()};
    for (int i = 0; i < count; ++i) {
      const QWidget* before = QApplication::focusWidget();
      PressKey(key);
      (void)QTest::qWaitFor([before] { return QApplication::focusWidget() != before; }, 5000);
      order.push_back(FocusName());
    }
    return order;
  }
};

TEST_F(ScreenTest, TabAndShiftTabWalkTheWholeOrderAndTypeNothing) {
  const std::vector<std::string> forward{"buQuit", "Memo1", "buHelp", "RadioButton1", "buLog",
                                         "ScrollBar1", "sbSM", "sbML", "buQuit"};
  EXPECT_EQ(Walk("Tab", 8), forward);
  EXPECT_EQ(Walk("shift+Tab", 8), std::vector<std::string>(forward.rbegin(), forward.rend()));
  EXPECT_EQ(Log().size(), 8u);  // the notes, no tab typed into them
  for (const std::string& line : Log()) EXPECT_EQ(line.find('\t'), std::string::npos);

  window->buHelp()->click();
  EXPECT_EQ(Walk("Tab", 9), (std::vector<std::string>{"buQuit", "Memo1", "buHelp", "meHelp",
                                                      "buDoneWithHelp", "buLog", "ScrollBar1",
                                                      "sbSM", "sbML", "buQuit"}));
  EXPECT_EQ(window->meHelp()->toPlainText().count('\t'), 0);
}

// Keys pressed on the X server move each bar the way they point, and its
// value label follows.
TEST_F(ScreenTest, ArrowHomeAndEndKeysMoveEachBarTheWayTheyPoint) {
  struct Bar {
    QScrollBar* bar;
    QLabel* label;
  };
  for (const Bar& b : {Bar{window->ScrollBar1(), window->laSens()}, Bar{window->sbSM(), window->laSM()},
                       Bar{window->sbML(), window->laML()}}) {
    SCOPED_TRACE(b.bar->objectName().toStdString());
    window->activateWindow();
    (void)QTest::qWaitFor([this] { return window->isActiveWindow(); }, kScreenWaitMs);
    b.bar->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return b.bar->hasFocus(); }, kScreenWaitMs));
    const int start = b.bar->value();
    auto press = [&](const char* key, int expected) {
      PressKey(key);
      (void)QTest::qWaitFor([&] { return b.bar->value() == expected; }, 5000);
      EXPECT_EQ(b.bar->value(), expected) << key;
      EXPECT_EQ(b.label->text(), QString::number(expected)) << key;
    };
    press("Right", start + 1);
    press("Right", start + 2);
    press("Left", start + 1);
    press("Up", start + 2);
    press("Down", start + 1);
    press("End", b.bar->maximum());
    press("Home", b.bar->minimum());
  }
}

// The focused bar shows a mark the others do not: its picture differs from
// the same bar's without the focus.
TEST_F(ScreenTest, AFocusedBarIsMarked) {
  window->activateWindow();
  (void)QTest::qWaitFor([this] { return window->isActiveWindow(); }, kScreenWaitMs);
  window->buLog()->setFocus(Qt::TabFocusReason);
  Settle();
  const QImage unfocused = window->ScrollBar1()->grab().toImage();
  PressKey("Tab");
  ASSERT_TRUE(QTest::qWaitFor([this] { return window->ScrollBar1()->hasFocus(); }, kScreenWaitMs));
  Settle();
  const QImage focused = window->ScrollBar1()->grab().toImage();
  ASSERT_EQ(focused.size(), unfocused.size());
  int differing = 0;
  for (int y = 0; y < focused.height(); ++y) {
    for (int x = 0; x < focused.width(); ++x) differing += focused.pixel(x, y) != unfocused.pixel(x, y);
  }
  // A frame all round: at least the bar's perimeter, not a pixel or two.
  EXPECT_GE(differing, focused.width() + focused.height());
}

TEST_F(ScreenTest, OuterSizeAndMemoRuleHoldOnTheRealFrame) {
  EXPECT_EQ(Outer().size(), QSize(TQM471f1::kDesignOuterWidth, TQM471f1::kDesignOuterHeight));
  auto expectRule = [this](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(window->Memo1()->height(), Outer().height() - TQM471f1::kMemoRule);
    EXPECT_EQ(window->Memo1()->geometry().bottom(), window->rect().bottom());
    EXPECT_EQ(window->Memo1()->width(), window->width());
  };
  expectRule("after show");
  const int top = window->Memo1()->y();

  const int memo = window->Memo1()->height();
  const int height = window->height();
  window->resize(window->width() + 40, height + 100);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window->height() == height + 100; }, kScreenWaitMs));
  Settle();
  expectRule("after a resize");
  EXPECT_EQ(window->Memo1()->height(), memo + 100);
  EXPECT_EQ(window->Memo1()->y(), top);

  window->showMaximized();
  ASSERT_TRUE(QTest::qWaitFor([this] { return window->height() > 600; }, kScreenWaitMs));
  Settle();
  EXPECT_EQ(window->Memo1()->y(), top) << "maximised";
  EXPECT_EQ(window->Memo1()->geometry().bottom(), window->rect().bottom());

  window->showNormal();
  ASSERT_TRUE(QTest::qWaitFor([this] { return window->height() < 600; }, kScreenWaitMs));
  Settle();
  EXPECT_EQ(window->Memo1()->y(), top) << "restored";
  expectRule("restored");
}

TEST_F(ScreenTest, WidestLogLineIsOneVisualRow) {
  window->buLog()->click();
  window->AppendLog("255\t255\t255\t255\tL\tL\tL\tL");
  window->AppendLog("- - - Stopped here - - -");
  Settle();
  for (QTextBlock b = window->Memo1()->document()->begin(); b.isValid(); b = b.next()) {
    ASSERT_NE(b.layout(), nullptr);
    EXPECT_EQ(b.layout()->lineCount(), 1) << b.text().toStdString();
  }
}

// Every caption fits its room with the font that actually resolved.
TEST_F(ScreenTest, CaptionsFitWithTheResolvedFont) {
  const QString family = QFontInfo(window->font()).family();
  EXPECT_TRUE(window->font().families().contains(family)) << "fell back to " << family.toStdString();

  struct Room {
    QLabel* label;
    QWidget* next;  // the control to its right on the same row; null: the window's edge
  };
  for (const Room& r : {Room{window->Label1(), window->laADCa()}, Room{window->Label2(), window->ScrollBar1()},
                        Room{window->laSens(), window->buLog()}, Room{window->Label3(), window->sbSM()},
                        Room{window->laSM(), window->Label4()}, Room{window->Label4(), window->sbML()},
                        Room{window->laML(), nullptr}}) {
    const int end = r.label->x() + r.label->sizeHint().width();
    const int room = r.next ? r.next->x() : window->width();
    EXPECT_LE(end, room) << r.label->objectName().toStdString() << ": "
                         << r.label->text().toStdString();
  }
  window->Timer1Timer();  // three-digit readings in the four labels
  window->State().AdcValue = {255, 255, 255, 255};
  for (int ch = 0; ch < 4; ++ch) window->ShowReading(ch, "255");
  const QLabel* readings[] = {window->laADCa(), window->laADCb(), window->laADCc(), window->laADCd()};
  for (int ch = 0; ch < 3; ++ch) EXPECT_LT(readings[ch]->geometry().right(), readings[ch + 1]->x());

  for (QPushButton* b : {window->buHelp(), window->buQuit(), window->buLog(), window->buDoneWithHelp()}) {
    const int text = b->fontMetrics().horizontalAdvance(b->text());
    EXPECT_LE(text + 6, b->width()) << b->text().toStdString();
  }
  window->SetLogCaption("Resume Log");  // the longest caption Log gets
  EXPECT_LE(window->buLog()->fontMetrics().horizontalAdvance(window->buLog()->text()) + 6,
            window->buLog()->width());

  QStyleOptionButton option;
  option.initFrom(window->RadioButton1());
  const QStyle* style = window->RadioButton1()->style();
  const int indicator = style->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, window->RadioButton1()) +
                        style->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, &option, window->RadioButton1());
  EXPECT_LE(indicator + window->RadioButton1()->fontMetrics().horizontalAdvance(window->RadioButton1()->text()),
            window->RadioButton1()->width());
}

// A box on the screen, found while it is open.
struct SeenBox {
  QRect outer;
  QString title, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QStringList buttons;
};

// The box `show` brings up, waited for (as at start-up) or left open while
// the caller goes on (as while the window runs).
SeenBox ShowAndLook(const std::function<void(QtToolkit&)>& show, bool leaveOpen) {
  QtToolkit toolkit;
  toolkit.SetTitle("QM471");
  if (leaveOpen) toolkit.LeaveBoxesOpen();
  auto find = [&toolkit]() -> QMessageBox* {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return box;
    const std::vector<QMessageBox*> open = toolkit.OpenBoxes();
    return open.empty() ? nullptr : open.front();
  };
  SeenBox seen;
  auto look = [&] {
    (void)QTest::qWaitFor([&] { return find() != nullptr; }, kScreenWaitMs);
    QMessageBox* box = find();
    if (box == nullptr) return;
    (void)QTest::qWaitFor([box] { return box->frameGeometry().size() != box->size(); }, kScreenWaitMs);
    // Placed again once framed; judged after it has had the time to settle.
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    (void)QTest::qWaitFor([&] { return (box->frameGeometry().center() - centre).manhattanLength() <= 2; },
                          3000);
    QTest::qWait(200);
    seen = {box->frameGeometry(), box->windowTitle(), box->text(), box->icon(), {}};
    for (QAbstractButton* b : box->buttons()) seen.buttons << b->text().remove('&');
    box->accept();
  };
  if (leaveOpen) {
    show(toolkit);
    look();
  } else {
    QTimer::singleShot(0, look);
    show(toolkit);
  }
  return seen;
}

TEST(ScreenBoxes, ShortAndLongBoxesWaitedForOrLeftOpenAreCentredWithOneOkAndTheRightIcon) {
  const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  const std::string longText =
      "Be sure you have the right Port Number and Adapter Type specified in the .ini file. "
      "TMSetUp once at CC842 reported problem:  -20 at location145";
  struct Case {
    const char* name;
    std::function<void(QtToolkit&)> show;
    QMessageBox::Icon icon;
  };
  const Case cases[] = {
      {"short", [](QtToolkit& t) { t.ShowMessage("String: L27ba9 Dallas: 1"); }, QMessageBox::NoIcon},
      {"long", [&](QtToolkit& t) { t.ShowMessage(longText); }, QMessageBox::NoIcon},
      {"error", [](QtToolkit& t) { t.ShowError("Range check error"); }, QMessageBox::Critical},
  };
  for (const bool leaveOpen : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (leaveOpen ? ", left open" : ", waited for"));
      const SeenBox seen = ShowAndLook(c.show, leaveOpen);
      ASSERT_FALSE(seen.outer.isEmpty());
      EXPECT_LE((seen.outer.center() - centre).manhattanLength(), 2)
          << seen.outer.x() << "," << seen.outer.y() << " " << seen.outer.width() << "x" << seen.outer.height();
      EXPECT_EQ(seen.title, "QM471");
      EXPECT_EQ(seen.icon, c.icon);
      EXPECT_EQ(seen.buttons, QStringList{"OK"});
    }
  }
}

}  // namespace
