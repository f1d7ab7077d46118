// The whole program on a DS9097U emulator: the adapter pulled and put back
// while the log runs, then pulled again, and Quit clicked while that fault
// lasts. Boxes are closed the way a person does, after reading them.

#include <QTest>
#include <filesystem>
#include <set>

#include "../support/PluggedAdapter.h"
#include "../support/WindowFixture.h"
#include "app/Program.h"

namespace {

TEST(WholeProgramFault, AdapterPulledAndPutBackThenQuitWhileTheFaultLasts) {
  TempWorkDir dir("quit-fault");
  PluggedAdapter adapter("quit");
  adapter.options.inputs = {1.0, 2.0, 3.0, 4.0};
  auto plug = [&] { adapter.Plug(); };
  auto pull = [&] { adapter.Pull(); };
  plug();
  tmex::Driver driver;
  adapter.Bind(driver, 4);
  dir.WriteIni("4", "5", "0D00000007A35120");

  // A box is read for a quarter of a second, then closed.
  QStringList boxes;
  QTimer reader;
  QWidget* open = nullptr;
  QElapsedTimer openFor;
  QObject::connect(&reader, &QTimer::timeout, [&] {
    auto* box = OpenBox();
    if (box != open) {
      open = box;
      openFor.start();
      if (box) boxes << box->text();
    }
    if (box && openFor.elapsed() >= 250) box->accept();
  });
  reader.start(10);

  // Driven by the readings themselves, tick by tick: pulled once the log
  // has its line, put back once the fault has been seen for two readings,
  // pulled again once the readings are right, and Quit clicked once the
  // second fault shows.
  std::vector<std::string> readingsBeforeQuit;
  bool quitClicked = false, faultAtQuit = false;
  enum class Stage { kLogging, kPulled, kBack, kPulledAgain, kQuitting } stage = Stage::kLogging;
  int faultTicks = 0;
  QTimer quitter;
  auto shown = [](const TQM471f1* w) {
    return std::vector<std::string>{w->laADCa()->text().toStdString(), w->laADCb()->text().toStdString(),
                                    w->laADCc()->text().toStdString(), w->laADCd()->text().toStdString()};
  };
  const std::vector<std::string> right{"50", "100", "150", "200"};
  QTimer::singleShot(300, [&] {
    TQM471f1* w = MainWindow();
    QTest::mouseClick(w->buLog(), Qt::LeftButton);
    QObject::connect(w->RadioButton1(), &QAbstractButton::toggled, w, [&, w] {
      const bool fault = shown(w)[0] == "0";
      switch (stage) {
        case Stage::kLogging:
          if (!MemoLines(w->Memo1()).empty()) {
            pull();
            stage = Stage::kPulled;
          }
          break;
        case Stage::kPulled:
          if (fault && ++faultTicks >= 2) {
            plug();
            stage = Stage::kBack;
          }
          break;
        case Stage::kBack:
          if (shown(w) == right) {
            readingsBeforeQuit = shown(w);
            pull();
            stage = Stage::kPulledAgain;
          }
          break;
        case Stage::kPulledAgain:
          if (fault) {
            stage = Stage::kQuitting;
            quitter.start(50);
          }
          break;
        case Stage::kQuitting:
          break;
      }
    });
  });
  // Clicks Quit as a person would, with a box open or not.
  QObject::connect(&quitter, &QTimer::timeout, [&] {
    if (MainWindow() == nullptr) return;
    faultAtQuit = !adapter.Plugged();
    quitClicked = true;
    QTest::mouseClick(MainWindow()->buQuit(), Qt::LeftButton);
  });
  // Should Quit never get through, end the program anyway and say so.
  bool watchdog = false;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    watchdog = true;
    QApplication::exit(0);
  });
  guard.start(20000);
  std::vector<std::string> log;
  const auto atQuit =
      QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { log = MemoLines(MainWindow()->Memo1()); });
  EXPECT_EQ(RunProgram(driver), 0);
  QObject::disconnect(atQuit);
  EXPECT_FALSE(watchdog) << "Quit did not end the program during the fault";
  EXPECT_TRUE(quitClicked);
  EXPECT_TRUE(faultAtQuit);
  // Right again after the adapter came back.
  EXPECT_EQ(readingsBeforeQuit, (std::vector<std::string>{"50", "100", "150", "200"}));
  // Two faults, and between them one good reading at least: each message at
  // most twice, and not a flood.
  std::map<QString, int> counts;
  for (const QString& b : boxes) ++counts[b];
  for (const auto& [text, count] : counts) EXPECT_LE(count, 2) << text.toStdString();
  EXPECT_FALSE(boxes.isEmpty());
  // Nothing in the log but the inputs, once.
  EXPECT_EQ(log, (std::vector<std::string>{"50\t100\t150\t200\tS\tM\tM\tM"}));
}

}  // namespace
