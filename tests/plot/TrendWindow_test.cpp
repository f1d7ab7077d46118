// The trend window in the test's process: following a record as it grows,
// the keys on the picture, the mouse's cursor, the legend and the export.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <fstream>
#include <qcustomplot.h>

#include "monitor/LogFile.h"
#include "plot/TrendWindow.h"

namespace {

namespace fs = std::filesystem;

// A running monitor's record: a row every 10 s for the last half hour,
// channel A counting up a step a row, a fault from 590 s to 540 s ago.
class TrendWindowTest : public ::testing::Test {
 protected:
  // Writes the record before any follower exists, so a window opened by a test finds it complete.
  TrendWindowTest() {
    dir_ = fs::temp_directory_path() / ("qm471-trend-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(dir_);
    file_ = dir_ / "QM471log-20261224-140000.csv";
    std::ofstream out(file_);
    out << kLogHeader << "\n";
    for (int s = -1800; s <= -20; s += 10) {
      // Drops the five rows from -590 to -550 and writes one fault row at -590 in their place.
      // Readings start again at -540, which ends the stretch.
      if (s > -600 && s < -540) {
        if (s == -590) out << FormatRow({LogRow::Event::kFault, {}, {}, "no answer"}, Ago(s)) << "\n";
        continue;
      }
      // Channel A's count follows from the time: 0 at -1800, 30 at -1500 and 178 at -20.
      out << Row(s, (s + 1800) / 10) << "\n";
    }
    out.close();
    settings_.channels[0].name = "Battery";
    // Channel A is shown at twice its volts, so a count of 50, or 1 V, reads as 2.000 V.
    settings_.channels[0].scale = 2;
  }
  ~TrendWindowTest() override { fs::remove_all(dir_); }

  // Times are relative to start_, which is taken once and cut to whole seconds, so a row's time
  // and the time a test expects agree exactly. The window's own now runs on meanwhile, hence the
  // tolerances wherever now is compared.
  static WallTime Ago(int seconds) { return start_ + std::chrono::seconds(seconds); }
  static double At(int seconds) { return std::chrono::duration<double>(Ago(seconds).time_since_epoch()).count(); }
  // B, C and D stay at 100, 150 and 200 counts, that is 2, 3 and 4 V.
  static std::string Row(int seconds, int count) {
    return FormatRow({LogRow::Event::kReading, {count, 100, 150, 200}, {'S', 'M', 'M', 'M'}, {}}, Ago(seconds));
  }
  // `before`: what is done to it before it is shown.
  plot::TrendWindow& Open(const std::function<void(plot::TrendWindow&)>& before = {}) {
    // The window is given a reference to the follower, so the follower has to exist first.
    follower_ = std::make_unique<plot::Follower>(std::vector<fs::path>{dir_}, true);
    window_ = std::make_unique<plot::TrendWindow>(*follower_, settings_);
    if (before) before(*window_);
    window_->resize(1000, 600);
    window_->show();
    // Key presses, focus and mouse moves in the tests need a window that is really on the screen.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    return *window_;
  }
  QCPRange Range() { return window_->Picture().xAxis->range(); }
  void Key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Sent to the picture, not to the window. Events are then processed so that Range and Readout
    // show the effect at once.
    QTest::keyClick(&window_->Picture(), static_cast<Qt::Key>(key), modifiers);
    QApplication::processEvents();
  }

  static inline const WallTime start_ =
      std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now());
  fs::path dir_, file_;
  Settings settings_;
  std::unique_ptr<plot::Follower> follower_;
  // Declared after follower_ so that it is destroyed before the follower it refers to.
  std::unique_ptr<plot::TrendWindow> window_;
  static inline int counter_ = 0;
};

double Now() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }
QString Shown(double t) { return QDateTime::fromMSecsSinceEpoch(std::llround(t * 1000)).toString("yyyy-MM-dd HH:mm:ss.zzz"); }

TEST_F(TrendWindowTest, FollowsRowsAsTheyAreWrittenAndANewDaysFile) {
  plot::TrendWindow& window = Open();
  EXPECT_TRUE(window.Following());
  EXPECT_TRUE(window.Readout().startsWith(Shown(At(-20)))) << window.Readout().toStdString();
  std::ofstream(file_, std::ios::app) << Row(-10, 50) << "\n";
  // Runs the event loop and tries again until the row has arrived, for at most 5 s, so the test
  // does not depend on how soon a notice comes.
  QTRY_VERIFY_WITH_TIMEOUT(window.Readout().startsWith(Shown(At(-10))), 5000);
  EXPECT_TRUE(window.Readout().contains("Battery 2.000 V")) << window.Readout().toStdString();  // 1 V scaled
  std::ofstream next(dir_ / "QM471log-20261225-000000.csv");
  next << kLogHeader << "\n" << Row(0, 7) << "\n";
  next.close();
  QTRY_VERIFY_WITH_TIMEOUT(window.Readout().startsWith(Shown(At(0))), 5000);
  // The last row is at start_, but the view's upper end must be the present moment, within 2 s.
  EXPECT_NEAR(Range().upper, Now(), 2);  // a running log's view ends at now
}

// Key presses on the picture: what the view then spans, whether it still
// follows new rows, and where it ends (seconds before now, to which the
// lines of a running log are held).
struct Keys {
  const char* name;
  std::vector<std::pair<int, Qt::KeyboardModifiers>> keys;
  double span;  // 0: the whole record
  bool following;
  // Negative when the view reaches beyond now.
  double endsBefore;
};
void PrintTo(const Keys& k, std::ostream* os) { *os << k.name; }
class TrendKeys : public TrendWindowTest, public ::testing::WithParamInterface<Keys> {};

TEST_P(TrendKeys, SteerTheView) {
  const Keys& k = GetParam();
  Open();
  for (const auto& [key, modifiers] : k.keys) Key(key, modifiers);
  const QCPRange x = Range();
  const double now = Now();
  // The whole record is as long as the time from its first row to now, which grows while the test
  // runs, so it is worked out here and not in the table.
  const double span = k.span > 0 ? k.span : now - At(-1800);
  // The tolerance is 2 % for the view's margins and 2 s for the time that passes: 14 s for a span
  // of 600 s.
  EXPECT_NEAR(x.size(), span, span * 0.02 + 2);
  EXPECT_EQ(window_->Following(), k.following);
  EXPECT_NEAR(now - x.upper, k.endsBefore, span * 0.02 + 2);
  const QString said = window_->Picture().accessibleDescription();
  EXPECT_TRUE(said.endsWith(k.following ? ", following new rows" : ", paused")) << said.toStdString();
}

constexpr auto kNone = Qt::NoModifier;
// Key 1 gives 600 s ending at now, with its centre 300 s back. Zooming keeps the centre: 1200 s
// then reach 600 s to each side and end 300 s after now, and 300 s end 150 s before it. Page Up
// moves half of 600 s, and Shift with Left a tenth, 60 s.
INSTANTIATE_TEST_SUITE_P(
    Window, TrendKeys,
    ::testing::Values(Keys{"OpensOnAllOfTheRecord", {}, 0, true, 0},
                      Keys{"TwoIsTheLastHour", {{Qt::Key_2, kNone}}, 3600, true, 0},
                      Keys{"OneIsTheLastTenMinutes", {{Qt::Key_1, kNone}}, 600, true, 0},
                      Keys{"MinusZoomsOutAndPauses", {{Qt::Key_1, kNone}, {Qt::Key_Minus, kNone}}, 1200, false, -300},
                      Keys{"PlusZoomsIn", {{Qt::Key_1, kNone}, {Qt::Key_Plus, kNone}}, 300, false, 150},
                      Keys{"PageUpPansHalfAViewBack", {{Qt::Key_1, kNone}, {Qt::Key_PageUp, kNone}}, 600, false, 300},
                      Keys{"ShiftLeftPansATenth", {{Qt::Key_1, kNone}, {Qt::Key_Left, Qt::ShiftModifier}}, 600, false, 60},
                      Keys{"EndFollowsAgain", {{Qt::Key_1, kNone}, {Qt::Key_PageUp, kNone}, {Qt::Key_End, kNone}}, 600, true, 0},
                      Keys{"HomeShowsAllAndPauses", {{Qt::Key_1, kNone}, {Qt::Key_Home, kNone}}, 0, false, 0},
                      Keys{"LeftMovesOnlyTheCursor", {{Qt::Key_1, kNone}, {Qt::Key_Left, kNone}}, 600, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrendWindowTest, TheWheelZoomsAndPausesFollowing) {
  Open();
  QCustomPlot& picture = window_->Picture();
  const QPointF at(picture.width() / 2.0, picture.height() / 2.0);
  // An angle of 120 is one notch of a common wheel, turned away from the user, which zooms in.
  QWheelEvent wheel(at, picture.mapToGlobal(at), {}, {0, 120}, Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&picture, &wheel);
  EXPECT_LT(Range().size(), Now() - At(-1800) - 60);
  EXPECT_FALSE(window_->Following());
  // New rows do not move the view the user looks at.
  const QCPRange looked = Range();
  std::ofstream(file_, std::ios::app) << Row(-10, 50) << "\n";
  // Long enough for the new row to be read, so that an unchanged range shows the view was left
  // alone and not merely that nothing had happened yet.
  QTest::qWait(1500);  // a notice and a second's tick
  EXPECT_TRUE(window_->Readout().startsWith(Shown(At(-10))));  // read all the same
  EXPECT_EQ(Range().lower, looked.lower);
  EXPECT_EQ(Range().upper, looked.upper);
}

TEST_F(TrendWindowTest, TheCursorReadsTheValuesHeldAtThePointersTime) {
  Open();
  QCustomPlot& picture = window_->Picture();
  auto pointAt = [&](double t) {
    // Half an hour on a window 1000 pixels wide makes about 2 s a pixel. A time 5 s from either
    // row therefore still falls between them after the cut to a whole pixel.
    QTest::mouseMove(&picture, QPoint(static_cast<int>(picture.xAxis->coordToPixel(t)), picture.height() / 2));
    QApplication::processEvents();
    return window_->Readout();
  };
  // Between the rows of -1500 s and -1490 s: the first's values, held.
  const QString held = pointAt(At(-1495));
  // The row at -1500 has count 30: 30 * 0.02 V = 0.6 V, shown as 1.200 V with the scale of 2.
  EXPECT_TRUE(held.contains("Battery " + QString::number(2 * 30 * 0.02, 'f', 3) + " V")) << held.toStdString();
  EXPECT_TRUE(held.contains("D 4.000 V")) << held.toStdString();
  // Well inside the fault from -590 to -540, where no value is held and the readout says why.
  const QString fault = pointAt(At(-570));
  EXPECT_TRUE(fault.contains("Battery —")) << fault.toStdString();
  EXPECT_TRUE(fault.contains("(no trusted reading)")) << fault.toStdString();
}

TEST_F(TrendWindowTest, ALegendEntrySwitchesItsChannel) {
  Open();
  QList<QCheckBox*> entries = window_->findChildren<QCheckBox*>();
  ASSERT_EQ(entries.size(), 4);
  EXPECT_EQ(entries[0]->text(), "Battery (V)");
  // By the keyboard: Tab until the entry for B has the focus, Space.
  for (int i = 0; i < 20 && !entries[1]->hasFocus(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(entries[1]->hasFocus());
  QTest::keyClick(entries[1], Qt::Key_Space);
  EXPECT_FALSE(window_->Picture().graph(1)->visible());
  // Only the entry's own channel may change.
  EXPECT_TRUE(window_->Picture().graph(0)->visible());
  QTest::keyClick(entries[1], Qt::Key_Space);
  EXPECT_TRUE(window_->Picture().graph(1)->visible());
}

TEST_F(TrendWindowTest, ExportsTheVisibleRangeAsCsvAndPng) {
  Open();
  // A second more on each side keeps the rows at -1500, -1490 and -1480 clear of the range's
  // borders. With the header that makes four lines.
  window_->Picture().xAxis->setRange(At(-1500) - 1, At(-1480) + 1);  // three rows
  const QString csv = QString::fromStdString((dir_ / "out.csv").string());
  QString error;
  ASSERT_TRUE(window_->ExportCsv(csv, error)) << error.toStdString();
  QFile file(csv);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4);
  EXPECT_EQ(lines[0], "time,Battery (V),B (V),C (V),D (V)");
  // Count 30 gives 0.6 V, written as 1.2 with the scale; the numbers carry no trailing zeros,
  // unlike the readout's.
  EXPECT_EQ(lines[1], QDateTime::fromSecsSinceEpoch(static_cast<qint64>(At(-1500))).toString(Qt::ISODateWithMs) + ",1.2,2,3,4");
  // A file cannot be created in a folder that does not exist, so the export must return false and
  // say why in `error`.
  EXPECT_FALSE(window_->ExportCsv(QString::fromStdString((dir_ / "no-such-folder" / "out.csv").string()), error));
  EXPECT_FALSE(error.isEmpty());

  const QString png = QString::fromStdString((dir_ / "out.png").string());
  ASSERT_TRUE(window_->ExportPng(png));
  QImage image(png);
  EXPECT_EQ(image.size(), window_->Picture().size());
}

// With several converters, the window offers the others: Tab reaches the
// button, and its menu opens another converter's picture by its name.
TEST_F(TrendWindowTest, OffersTheOtherConvertersRecords) {
  std::vector<std::string> opened;
  plot::TrendWindow& window = Open([&](plot::TrendWindow& w) {
    // Offered before the window is shown, through the hook of Open. The callback only notes the
    // name it is given, so no second window opens.
    w.OfferConverters({"", "boiler", "tank"}, [&](const std::string& name) { opened.push_back(name); });
  });
  QPushButton* converter = nullptr;
  for (QPushButton* button : window.findChildren<QPushButton*>()) {
    if (button->text() == "Converter") converter = button;
  }
  ASSERT_NE(converter, nullptr);
  bool reached = false;
  for (int i = 0; i < 20 && !reached; ++i) {
    QTest::keyClick(window.focusWidget() != nullptr ? window.focusWidget() : &window, Qt::Key_Tab);
    reached = window.focusWidget() == converter;
    if (auto* button = qobject_cast<QPushButton*>(window.focusWidget()); button != nullptr && !reached) {
      // Meeting the export button before this one would mean that the Tab order is wrong, even if
      // the loop got to the button in the end.
      EXPECT_NE(button->text(), "Export CSV…");  // it comes right after Follow
    }
  }
  EXPECT_TRUE(reached);
  ASSERT_NE(converter->menu(), nullptr);
  const QList<QAction*> actions = converter->menu()->actions();
  ASSERT_EQ(actions.size(), 3);
  EXPECT_EQ(actions[0]->text(), "The first (QM471ini.txt)");
  EXPECT_EQ(actions[1]->text(), "boiler");
  // Triggers the entry directly, without opening the menu, whose own event loop would hold up the
  // test.
  actions[1]->trigger();
  EXPECT_EQ(opened, (std::vector<std::string>{"boiler"}));
}

TEST_F(TrendWindowTest, AFurtherConvertersWindowIsTitledWithItsName) {
  // The folder holds no record of this converter, so the title must come from the name given to
  // the window. It is set on construction, and the window need not be shown.
  follower_ = std::make_unique<plot::Follower>(std::vector<fs::path>{dir_}, true, "boiler");
  window_ = std::make_unique<plot::TrendWindow>(*follower_, settings_, "boiler");
  EXPECT_EQ(window_->windowTitle(), "QM471 trend: boiler");
}

}  // namespace
