// The whole program on a slow DS9097U (its emulator holds every reply 15 ms,
// as a USB serial converter without low latency does): what a person does
// while a reading waits on the adapter takes effect in that same tick, and
// readings never overlap.

#include <QTest>

#include "../support/PluggedAdapter.h"
#include "../support/WindowFixture.h"
#include "app/Program.h"

namespace {

class SlowAdapter : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter.options.inputs = {1.0, 2.0, 3.0, 4.0};
    adapter.options.timing = true;
    adapter.options.usbLatency = std::chrono::milliseconds(15);
    adapter.Plug();
    adapter.Bind(driver, 4);
    dir.WriteIni("4", "5", "0D00000007A35120");
    QObject::connect(&guard, &QTimer::timeout, [this] {
      watchdog = true;
      QApplication::exit(0);
    });
    guard.setSingleShot(true);
    guard.start(15000);
    // Looks every millisecond, from inside the reading's waits too.
    looker.setTimerType(Qt::PreciseTimer);
    looker.start(1);
  }

  TempWorkDir dir{"slow"};
  PluggedAdapter adapter{"slow"};
  tmex::Driver driver;
  QTimer guard, looker;
  bool watchdog = false;
};

TEST_F(SlowAdapter, LogAndABarChangedDuringAReadingTakeEffectInThatTick) {
  bool clicked = false, loggedInThatTick = false, sensitivityDuringTheReading = false;
  QObject::connect(&looker, &QTimer::timeout, [&] {
    TQM471f1* w = MainWindow();
    if (w == nullptr || clicked || !w->TickRunning()) return;
    clicked = true;
    QTest::mouseClick(w->buLog(), Qt::LeftButton);
    w->ScrollBar1()->setValue(12);
    sensitivityDuringTheReading = w->TickRunning() && w->State().Sensitivity == 12 && w->laSens()->text() == "12";
    // The wink ends the tick the click came in.
    QObject::connect(
        w->RadioButton1(), &QAbstractButton::toggled, w,
        [&, w] {
          loggedInThatTick = MemoLines(w->Memo1()) == std::vector<std::string>{"50\t100\t150\t200\tS\tM\tM\tM"};
          QTest::mouseClick(w->buQuit(), Qt::LeftButton);
        },
        Qt::SingleShotConnection);
  });
  EXPECT_EQ(RunProgram(driver), 0);
  EXPECT_FALSE(watchdog);
  EXPECT_TRUE(clicked) << "no reading was ever seen waiting";
  EXPECT_TRUE(sensitivityDuringTheReading);
  EXPECT_TRUE(loggedInThatTick);
}

// Ticks due every millisecond while each reading takes some 20 round trips
// of 15 ms: a reading started inside another's wait would interleave their
// bytes, and the converter would answer neither right.
TEST_F(SlowAdapter, TicksFallingDueDuringSlowRepliesNeverStartASecondReading) {
  std::vector<std::string> shown;
  int winks = 0;
  QTimer::singleShot(200, [&] {
    TQM471f1* w = MainWindow();
    w->Timer1()->setInterval(1);
    QTest::mouseClick(w->buLog(), Qt::LeftButton);
    QObject::connect(w->RadioButton1(), &QAbstractButton::toggled, w, [&, w] {
      ++winks;
      shown = {w->laADCa()->text().toStdString(), w->laADCb()->text().toStdString(),
               w->laADCc()->text().toStdString(), w->laADCd()->text().toStdString()};
      if (winks == 8) QTest::mouseClick(w->buQuit(), Qt::LeftButton);
    });
  });
  std::vector<std::string> log;
  const auto atQuit = QObject::connect(qApp, &QCoreApplication::aboutToQuit,
                                       [&] { log = MemoLines(MainWindow()->Memo1()); });
  EXPECT_EQ(RunProgram(driver), 0);
  QObject::disconnect(atQuit);
  EXPECT_FALSE(watchdog);
  EXPECT_GE(winks, 8);
  EXPECT_EQ(shown, (std::vector<std::string>{"50", "100", "150", "200"}));
  EXPECT_EQ(log, (std::vector<std::string>{"50\t100\t150\t200\tS\tM\tM\tM"}));
}

TEST_F(SlowAdapter, QuitDuringAReadingEndsTheProgramWithItsPortGivenBack) {
  bool clicked = false;
  QObject::connect(&looker, &QTimer::timeout, [&] {
    TQM471f1* w = MainWindow();
    if (w == nullptr || clicked || !w->TickRunning()) return;
    clicked = true;
    QTest::mouseClick(w->buQuit(), Qt::LeftButton);
  });
  EXPECT_EQ(RunProgram(driver), 0);
  EXPECT_FALSE(watchdog) << "Quit during a reading did not end the program";
  EXPECT_TRUE(clicked);
  // The port is free again: another program can open it at once.
  tmex::Driver other;
  adapter.Bind(other, 4);
  const int32_t h = other.TMExtendedStartSession(4, 5, 0);
  ASSERT_GE(h, 1);
  EXPECT_EQ(other.TMSetup(h), 1);
  other.TMEndSession(h);
}

}  // namespace
