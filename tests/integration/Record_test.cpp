// The whole program on a DS9097U emulator, the log running: the record goes
// on behind a problem box nobody closes, and a SIGTERM ends the program with
// its file complete and its port given back.

#include <QTest>
#include <sys/mount.h>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <set>

#include "../support/CsvFields.h"
#include "../support/PluggedAdapter.h"
#include "../support/WindowFixture.h"
#include "app/Program.h"
#include "monitor/LogFile.h"

namespace {

// The one log file the run left in the working folder: its rows as fields.
struct RecordFile {
  std::string text;
  std::vector<std::vector<std::string>> rows;  // without the header

  static RecordFile InWorkingFolder() {
    RecordFile file;
    int found = 0;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("QM471log-", 0) != 0) continue;
      ++found;
      std::ifstream in(entry.path(), std::ios::binary);
      file.text.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(found, 1);
    std::istringstream lines(file.text);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, kLogHeader);
    while (std::getline(lines, line)) file.rows.push_back(CsvFields(line));
    return file;
  }
  std::vector<std::string> Events() const {
    std::vector<std::string> events;
    for (const auto& row : rows) events.push_back(row.at(1));
    return events;
  }
  // The reading rows as the memo shows them.
  std::vector<std::string> ReadingsAsMemoLines() const {
    std::vector<std::string> lines;
    for (const auto& row : rows) {
      if (row.at(1) != "reading") continue;
      std::string line = row[2] + '\t' + row[3] + '\t' + row[4] + '\t' + row[5];
      for (int i = 10; i < 14; ++i) line += '\t' + row[i];
      lines.push_back(line);
    }
    return lines;
  }
};

// The lock files of a port (other tests lock ports of their own meanwhile).
std::set<std::string> LockFiles(const std::filesystem::path& port) {
  std::set<std::string> locks;
  for (const auto& entry : std::filesystem::directory_iterator("/run/lock")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("LCK..", 0) == 0 && name.find(port.filename().string()) != std::string::npos) {
      locks.insert(name);
    }
  }
  return locks;
}

class WholeProgramRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter.options.inputs = {1.0, 2.0, 3.0, 4.0};
    adapter.Plug();
    adapter.Bind(driver, 4);
    dir.WriteIni("4", "5", "0D00000007A35120");
    atQuit = QObject::connect(qApp, &QCoreApplication::aboutToQuit, [this] {
      if (MainWindow() != nullptr) memo = MemoLines(MainWindow()->Memo1());
    });
    // Should the program never end, end it anyway and say so.
    QObject::connect(&guard, &QTimer::timeout, [this] {
      watchdog = true;
      QApplication::exit(0);
    });
    guard.setSingleShot(true);
    guard.start(20000);
  }
  void TearDown() override { QObject::disconnect(atQuit); }

  TempWorkDir dir{"record"};
  PluggedAdapter adapter{"record"};
  tmex::Driver driver;
  std::vector<std::string> memo;
  bool watchdog = false;
  QTimer guard;
  QMetaObject::Connection atQuit;
};

constexpr const char* kOldInputs = "50\t100\t150\t200\tS\tM\tM\tM";
constexpr const char* kNewInputs = "200\t150\t100\t50\tM\tM\tM\tS";

TEST_F(WholeProgramRecord, ReadingsGoOnBehindABoxNobodyCloses) {
  // Pulled once the log has its line; back, with other inputs, once a box
  // about it is open. Boxes are looked at, never closed; the new inputs must
  // reach the memo while one is open.
  enum class Stage { kLogging, kPulled, kBack } stage = Stage::kLogging;
  QTimer::singleShot(300, [] { QTest::mouseClick(MainWindow()->buLog(), Qt::LeftButton); });
  std::set<QString> seen;
  bool twiceOpen = false, boxOpenAtNewReading = false;
  QTimer looker;
  QObject::connect(&looker, &QTimer::timeout, [&] {
    TQM471f1* w = MainWindow();
    if (w == nullptr) return;
    std::multiset<QString> open;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(top);
      if (box != nullptr && box->isVisible()) open.insert(box->text());
    }
    for (const QString& text : open) {
      seen.insert(text);
      if (open.count(text) > 1) twiceOpen = true;
    }
    const std::vector<std::string> lines = MemoLines(w->Memo1());
    if (stage == Stage::kLogging && w->buLog()->text() == "Stop Log" && lines.size() == 1) {
      adapter.Pull();
      stage = Stage::kPulled;
    } else if (stage == Stage::kPulled && !open.empty()) {
      adapter.options.inputs = {4.0, 3.0, 2.0, 1.0};
      adapter.Plug();
      stage = Stage::kBack;
    }
    if (!lines.empty() && lines.back() == kNewInputs) {
      boxOpenAtNewReading = !open.empty();
      looker.stop();
      QTest::mouseClick(w->buQuit(), Qt::LeftButton);
    }
  });
  looker.start(10);

  EXPECT_EQ(RunProgram(driver), 0);
  EXPECT_FALSE(watchdog) << "the new inputs never reached the memo";
  EXPECT_FALSE(seen.empty());
  EXPECT_TRUE(boxOpenAtNewReading);
  EXPECT_FALSE(twiceOpen);
  EXPECT_EQ(memo, (std::vector<std::string>{kOldInputs, kNewInputs}));
  const RecordFile file = RecordFile::InWorkingFolder();
  EXPECT_EQ(file.Events(), (std::vector<std::string>{"reading", "fault", "reading"}));
  EXPECT_EQ(file.ReadingsAsMemoLines(), memo);
  ASSERT_EQ(file.rows.size(), 3u);
  EXPECT_FALSE(file.rows[1].at(14).empty());  // what went wrong
  EXPECT_EQ(file.rows[0].at(6), "1.00");
  EXPECT_EQ(file.rows[2].at(6), "4.00");
}

TEST_F(WholeProgramRecord, SigtermDuringTheLogLeavesTheFileCompleteAndThePortFree) {
  std::set<std::string> locksWhileRunning;
  // The signal comes once the log holds its line.
  QTimer::singleShot(300, [&] {
    TQM471f1* w = MainWindow();
    QTest::mouseClick(w->buLog(), Qt::LeftButton);
    QObject::connect(w->RadioButton1(), &QAbstractButton::toggled, w, [&, w] {
      if (!locksWhileRunning.empty() || MemoLines(w->Memo1()).empty()) return;
      locksWhileRunning = LockFiles(adapter.Port());
      ::kill(::getpid(), SIGTERM);
    });
  });

  EXPECT_EQ(RunProgram(driver), 0);
  EXPECT_FALSE(watchdog) << "SIGTERM did not end the program";
  EXPECT_EQ(locksWhileRunning.size(), 1u);
  EXPECT_TRUE(LockFiles(adapter.Port()).empty());
  const RecordFile file = RecordFile::InWorkingFolder();
  ASSERT_FALSE(file.text.empty());
  EXPECT_EQ(file.text.back(), '\n');
  for (const auto& row : file.rows) EXPECT_EQ(row.size(), 15u);
  EXPECT_EQ(file.ReadingsAsMemoLines(), memo);
  EXPECT_EQ(memo, (std::vector<std::string>{kOldInputs}));
  // The program's handlers are gone with it, and a second signal on its
  // way out changes nothing.
  struct sigaction now{};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);
}

// Nobody at the screen to close a start-up box (here the adapter is not
// plugged in): SIGTERM closes it and ends the program with status 0, no box
// after it opens, the window is never shown and no lock of the port is left.
TEST_F(WholeProgramRecord, SigtermWhileAStartUpBoxWaitsEndsTheProgram) {
  adapter.Pull();
  QStringList boxes;
  QTimer looker;
  QObject::connect(&looker, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr || boxes.contains(box->text())) return;
    boxes << box->text();
    if (boxes.size() > 1) return;
    ::kill(::getpid(), SIGTERM);
    ::usleep(1000);
    ::kill(::getpid(), SIGHUP);  // a second one on the way out changes nothing
  });
  looker.start(50);

  EXPECT_EQ(RunProgram(driver), 0);
  EXPECT_FALSE(watchdog) << "SIGTERM did not end the program behind its box";
  ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
  EXPECT_TRUE(LockFiles(adapter.Port()).empty());
  EXPECT_EQ(MainWindow(), nullptr);
}

// A small filesystem of its own as the working folder (a tmpfs; it needs
// root, which CI is), to be filled but for a page and a half (a tmpfs gives
// room by the page): a page of rows, some forty. Unmounted at the end.
class SmallDisk {
 public:
  SmallDisk() : dir_(std::filesystem::temp_directory_path() / ("qm471-fulldisk-" + std::to_string(::getpid()))) {}
  ~SmallDisk() {
    if (!mounted_) return;
    std::filesystem::current_path(saved_);
    ::umount2(dir_.c_str(), MNT_DETACH);
    std::filesystem::remove(dir_);
  }
  // Empty when mounted, or why not.
  std::string Mount() {
    if (::geteuid() != 0) return "a tmpfs of its own needs root";
    std::filesystem::create_directories(dir_);
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      std::filesystem::remove(dir_);
      return std::string("no tmpfs here: ") + std::strerror(errno);
    }
    mounted_ = true;
    std::filesystem::current_path(dir_);
    return "";
  }
  // All the room taken but a page and a half.
  static void Fill() {
    std::ofstream filler("filler", std::ios::binary);
    const std::string block(1024, 'x');
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
    filler.close();
    std::filesystem::resize_file("filler", std::filesystem::file_size("filler") - 6144);
  }
  static void MakeRoom() { std::filesystem::remove("filler"); }

 private:
  std::filesystem::path dir_, saved_ = std::filesystem::current_path();
  bool mounted_ = false;
};

// A disk that fills while the log runs: the file never holds a partial
// row, one box says the log stopped being written, and once room comes back
// the rows kept meanwhile follow in order, as the memo has them.
TEST(WholeProgramFullDisk, NoPartialRowOneBoxAndTheKeptRowsFollowOnceThereIsRoom) {
  SmallDisk disk;
  if (const std::string why = disk.Mount(); !why.empty()) GTEST_SKIP() << why;
  std::filesystem::copy_file(QM471_DEMO_DIR "/QM471ini.txt", "QM471ini.txt");
  SmallDisk::Fill();

  tmex::Driver driver;
  bool partial = false, roomBack = false, watchdog = false;
  std::size_t linesAtBox = 0, linesAtRoom = 0;
  QStringList boxes;
  std::vector<std::string> memo;
  QTimer::singleShot(300, [] { QTest::mouseClick(MainWindow()->buLog(), Qt::LeftButton); });
  QTimer looker;
  QObject::connect(&looker, &QTimer::timeout, [&] {
    TQM471f1* w = MainWindow();
    if (w == nullptr) return;
    if (w->RecordFile().IsOpen()) {
      std::ifstream in(w->RecordFile().Path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      if (!text.empty() && text.back() != '\n') partial = true;
    }
    const std::size_t lines = MemoLines(w->Memo1()).size();
    while (QMessageBox* box = OpenBox()) {
      if (boxes.isEmpty()) linesAtBox = lines;
      boxes << box->text();
      box->accept();
    }
    if (!roomBack && !boxes.isEmpty() && lines > linesAtBox + 5) {
      // Some rows kept meanwhile, then room.
      SmallDisk::MakeRoom();
      roomBack = true;
      linesAtRoom = lines;
    } else if (roomBack && lines > linesAtRoom + 20) {
      memo = MemoLines(w->Memo1());
      looker.stop();
      QTest::mouseClick(w->buQuit(), Qt::LeftButton);
    }
  });
  looker.start(20);
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [&] {
    watchdog = true;
    QApplication::exit(0);
  });
  guard.start(60000);

  EXPECT_EQ(RunProgram(driver), 0);
  EXPECT_FALSE(watchdog);
  EXPECT_FALSE(partial);
  ASSERT_EQ(boxes.size(), 1) << boxes.join(" | ").toStdString();
  EXPECT_TRUE(boxes[0].contains("No space left on device")) << boxes[0].toStdString();
  const RecordFile file = RecordFile::InWorkingFolder();
  // Every memo line is in the record, in order (the memo may have one the
  // file has not had its turn for yet when Quit came: none here, as Quit
  // followed a reading).
  const std::vector<std::string> recorded = file.ReadingsAsMemoLines();
  ASSERT_GE(recorded.size(), memo.size() - 1);
  EXPECT_TRUE(std::equal(memo.begin(), memo.begin() + static_cast<std::ptrdiff_t>(recorded.size()), recorded.begin()));
}

// A long run for a person to judge, skipped unless QM471_SOAK_MINUTES is
// set: the demo's changing inputs, the adapter pulled for 20 s every 150 s,
// noise on the written bits (one byte in 29 loses a 1) for a minute between
// pulls, open boxes closed once a minute. Prints the boxes by text, the
// file's rows per event, and compares the memo with the file.
TEST_F(WholeProgramRecord, SoakWithTheAdapterPulledEveryFewMinutes) {
  const char* minutesText = std::getenv("QM471_SOAK_MINUTES");
  if (minutesText == nullptr) GTEST_SKIP() << "set QM471_SOAK_MINUTES to run it";
  const int runMs = std::atoi(minutesText) * 60000;
  guard.start(runMs + 60000);
  adapter.Pull();
  adapter.options.inputs.reset();
  adapter.Plug();
  int pulls = 0, noiseStretches = 0;
  std::map<std::string, int> boxes;
  QTimer::singleShot(300, [] { QTest::mouseClick(MainWindow()->buLog(), Qt::LeftButton); });
  QTimer cycle;
  QObject::connect(&cycle, &QTimer::timeout, [&] {
    adapter.Pull();
    ++pulls;
    QTimer::singleShot(20000, [&] {
      adapter.Plug();
      QTimer::singleShot(40000, [&] {
        if (!adapter.Plugged()) return;
        adapter.Device().SetWrittenBitNoise(29);
        ++noiseStretches;
        QTimer::singleShot(60000, [&] {
          if (adapter.Plugged()) adapter.Device().SetWrittenBitNoise(0);
        });
      });
    });
  });
  cycle.start(150000);
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    while (QMessageBox* box = OpenBox()) {
      ++boxes[box->text().toStdString()];
      box->accept();
    }
  });
  closer.start(60000);
  QTimer::singleShot(runMs, [&] {
    cycle.stop();
    QTest::mouseClick(MainWindow()->buQuit(), Qt::LeftButton);
  });

  EXPECT_EQ(RunProgram(driver), 0);
  EXPECT_FALSE(watchdog);
  const RecordFile file = RecordFile::InWorkingFolder();
  std::map<std::string, int> counts;
  for (const std::string& event : file.Events()) ++counts[event];
  for (const auto& [event, count] : counts) std::printf("%-9s %d rows\n", event.c_str(), count);
  std::printf("pulls     %d\nnoise     %d stretches\nmemo      %zu lines\n", pulls, noiseStretches, memo.size());
  for (const auto& [text, count] : boxes) std::printf("box %3d x %s\n", count, text.c_str());
  EXPECT_EQ(file.ReadingsAsMemoLines(), memo);
  EXPECT_GE(counts["fault"], pulls);  // noise gives fault stretches of its own
  for (const auto& row : file.rows) EXPECT_EQ(row.size(), 15u);
}

}  // namespace
