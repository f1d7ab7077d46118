// The menu's first start on a real X server under a window manager, with
// the DS9490 emulator on a umockdev test bed (or nothing) present: the
// window lists what it finds, writes the file on a click, and the monitor
// then runs on it and logs.

#include <QListWidget>
#include <QTest>
#include <fstream>
#include <sstream>

#include "../support/WindowFixture.h"
#include "app/Program.h"
#include "ds9490-emulator/UsbBed.h"
#include "first-run/FirstRun.h"
#include "tmex/Driver.h"

namespace {

constexpr int kScreenWaitMs = 20000;

std::string FileText(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class FirstRun : public ::testing::Test {
 protected:
  void StartAdapter() {
    emulator::Options options;
    options.inputs = {1.0, 2.0, 3.0, 4.0};
    bed = std::make_unique<emulator::UsbBed>(options);
    std::string error;
    ASSERT_TRUE(bed->Start(error)) << error;
  }
  void ShowAndLook() {
    // The test bed's DS9490 alone: nothing of the machine's own I2C buses
    // or serial ports.
    window = std::make_unique<FirstRunWindow>(driver, scan::Ports{true, nullptr, nullptr});
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), kScreenWaitMs));
    window->Look();
  }

  TempWorkDir dir{"first-run"};
  std::unique_ptr<emulator::UsbBed> bed;
  tmex::Driver driver;
  std::unique_ptr<FirstRunWindow> window;
};

TEST_F(FirstRun, ListsTheConverterWritesTheFileOnAClickAndTheMonitorLogs) {
  StartAdapter();
  ShowAndLook();
  ASSERT_EQ(window->converters->count(), 1) << window->status->text().toStdString();
  EXPECT_EQ(window->converters->item(0)->text(), "IDA:0D00000007A35120   on DS9490 number 0 (USB)");
  ASSERT_TRUE(window->use->isEnabled());
  QTest::mouseClick(window->use, Qt::LeftButton);
  EXPECT_TRUE(window->Written());
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(FileText("QM471ini.txt"),
            "aaQM471ini.txt file\r\n0 <- port\r\n6 <- adapter type (DS9490)\r\nIDA:0D00000007A35120\r\n");
  window.reset();

  // The monitor on the file just written.
  std::vector<std::string> log;
  QTimer::singleShot(300, [] { QTest::mouseClick(MainWindow()->buLog(), Qt::LeftButton); });
  QTimer looker;
  QObject::connect(&looker, &QTimer::timeout, [&] {
    if (MainWindow() == nullptr || MainWindow()->buLog()->text() != "Stop Log") return;
    log = MemoLines(MainWindow()->Memo1());
    if (!log.empty()) QTest::mouseClick(MainWindow()->buQuit(), Qt::LeftButton);
  });
  looker.start(50);
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(0); });
  guard.start(15000);
  EXPECT_EQ(RunProgram(driver), 0);
  EXPECT_EQ(log, (std::vector<std::string>{"50\t100\t150\t200\tS\tM\tM\tM"}));
}

TEST_F(FirstRun, WithNothingPresentItSaysWhatToCheckAndLooksAgain) {
  ShowAndLook();
  EXPECT_EQ(window->converters->count(), 0);
  EXPECT_TRUE(window->status->text().startsWith(QString::fromUtf8(kNothingFound))) << window->status->text().toStdString();
  EXPECT_FALSE(window->use->isEnabled());
  StartAdapter();  // plugged in now
  QTest::mouseClick(window->lookAgain, Qt::LeftButton);
  EXPECT_EQ(window->converters->count(), 1);
  EXPECT_FALSE(std::filesystem::exists("QM471ini.txt"));
}

TEST_F(FirstRun, AnExistingFileIsNeverTouched) {
  std::ofstream("QM471ini.txt", std::ios::binary) << "mine\r\n";
  StartAdapter();
  ShowAndLook();
  ASSERT_EQ(window->converters->count(), 1);
  QTest::mouseClick(window->use, Qt::LeftButton);
  EXPECT_FALSE(window->Written());
  EXPECT_TRUE(window->status->text().contains("already here")) << window->status->text().toStdString();
  EXPECT_EQ(FileText("QM471ini.txt"), "mine\r\n");
}

}  // namespace
