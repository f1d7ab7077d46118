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

std::vector<std::string> Shown(const TQM471f1* w) {
  return {w->laADCa()->text().toStdString(), w->laADCb()->text().toStdString(), w->laADCc()->text().toStdString(),
          w->laADCd()->text().toStdString()};
}
const std::vector<std::string> kRight{"50", "100", "150", "200"};

// Each box read for a quarter of a second, then closed.
class BoxReader {
 public:
  BoxReader() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* box = OpenBox();
      if (box != open_) {
        open_ = box;
        openFor_.start();
        if (box) boxes << box->text();
      }
      if (box && openFor_.elapsed() >= 250) box->accept();
    });
    timer_.start(10);
  }
  QStringList boxes;

 private:
  QTimer timer_;
  QWidget* open_ = nullptr;
  QElapsedTimer openFor_;
};

// Driven by the readings themselves, tick by tick: the log started, the
// adapter pulled once the log has its line, put back once the fault has
// been seen for two readings, pulled again once the readings are right,
// and Quit clicked once the second fault shows, every 50 ms as a person
// would, a box open or not.
class FaultScript {
 public:
  explicit FaultScript(PluggedAdapter& adapter) : adapter_(adapter) {
    QTimer::singleShot(300, [this] { Begin(MainWindow()); });
    QObject::connect(&quitter_, &QTimer::timeout, [this] {
      if (MainWindow() == nullptr) return;
      faultAtQuit = !adapter_.Plugged();
      quitClicked = true;
      QTest::mouseClick(MainWindow()->buQuit(), Qt::LeftButton);
    });
  }
  std::vector<std::string> readingsBeforeQuit;
  bool quitClicked = false, faultAtQuit = false;

 private:
  void Begin(TQM471f1* w) {
    QTest::mouseClick(w->buLog(), Qt::LeftButton);
    QObject::connect(w->RadioButton1(), &QAbstractButton::toggled, w, [this, w] { Reading(w); });
  }
  void Reading(TQM471f1* w) {
    const bool fault = Shown(w)[0] == "0";
    switch (stage_) {
      case Stage::kLogging:
        if (!MemoLines(w->Memo1()).empty()) Next(Stage::kPulled, [this] { adapter_.Pull(); });
        break;
      case Stage::kPulled:
        if (fault && ++faultTicks_ >= 2) Next(Stage::kBack, [this] { adapter_.Plug(); });
        break;
      case Stage::kBack:
        if (Shown(w) == kRight) {
          readingsBeforeQuit = Shown(w);
          Next(Stage::kPulledAgain, [this] { adapter_.Pull(); });
        }
        break;
      case Stage::kPulledAgain:
        if (fault) Next(Stage::kQuitting, [this] { quitter_.start(50); });
        break;
      case Stage::kQuitting:
        break;
    }
  }
  enum class Stage { kLogging, kPulled, kBack, kPulledAgain, kQuitting };
  template <typename Act>
  void Next(Stage stage, Act act) {
    act();
    stage_ = stage;
  }

  PluggedAdapter& adapter_;
  Stage stage_ = Stage::kLogging;
  int faultTicks_ = 0;
  QTimer quitter_;
};

TEST(WholeProgramFault, AdapterPulledAndPutBackThenQuitWhileTheFaultLasts) {
  TempWorkDir dir("quit-fault");
  PluggedAdapter adapter("quit");
  adapter.options.inputs = {1.0, 2.0, 3.0, 4.0};
  adapter.Plug();
  tmex::Driver driver;
  adapter.Bind(driver, 4);
  dir.WriteIni("4", "5", "0D00000007A35120");
  BoxReader reader;
  FaultScript script(adapter);
  // Should Quit never get through, end the program anyway and say so.
  bool watchdog = false;
  QTimer::singleShot(20000, [&] {
    watchdog = true;
    QApplication::exit(0);
  });
  std::vector<std::string> log;
  const auto atQuit =
      QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&] { log = MemoLines(MainWindow()->Memo1()); });
  EXPECT_EQ(RunProgram(driver), 0);
  QObject::disconnect(atQuit);
  EXPECT_FALSE(watchdog) << "Quit did not end the program during the fault";
  EXPECT_TRUE(script.quitClicked);
  EXPECT_TRUE(script.faultAtQuit);
  // Right again after the adapter came back.
  EXPECT_EQ(script.readingsBeforeQuit, kRight);
  // Two faults, and between them one good reading at least: each message at
  // most twice, and not a flood.
  std::map<QString, int> counts;
  for (const QString& b : reader.boxes) ++counts[b];
  for (const auto& [text, count] : counts) EXPECT_LE(count, 2) << text.toStdString();
  EXPECT_FALSE(reader.boxes.isEmpty());
  // Nothing in the log but the inputs, once.
  EXPECT_EQ(log, (std::vector<std::string>{"50\t100\t150\t200\tS\tM\tM\tM"}));
}

}  // namespace
