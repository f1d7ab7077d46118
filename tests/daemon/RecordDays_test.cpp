// The monitor's record through the wall clock's seam: a file a local day,
// the seam at midnight without a row lost or doubled, and a new file on
// request (the service's SIGHUP).

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>

#include "../monitor/FakeView.h"
#include "../support/FakeClock.h"
#include "../support/FakeConverter.h"
#include "../support/FakeTmex.h"
#include "../support/RecordingToolkit.h"
#include "monitor/Monitor.h"

namespace {

namespace fs = std::filesystem;

// Time stands still until a test sets now, so the stamps in file names and rows can be foretold to
// the millisecond.
struct FakeWallClock : WallClock {
  WallTime Now() override { return now; }
  WallTime now;
};

// Local time on a fixed rule of its own, so that the test means the same
// wherever it runs (Central European, with its summer time).
WallTime Local(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  // A negative value lets mktime decide from TZ whether summer time holds: 25 December gets
  // +01:00, 31 March 2027 gets +02:00. This relies on SetUp having set the zone first.
  tm.tm_isdst = -1;
  // tm has no field below the second, so the milliseconds are added afterwards.
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}

class RecordDays : public ::testing::Test {
 protected:
  void SetUp() override {
    // The zone belongs to the whole process, so the old one is kept for TearDown. An empty
    // savedTz_ means TZ was not set at all, which is restored by unsetting it.
    const char* tz = std::getenv("TZ");
    if (tz != nullptr) savedTz_ = tz;
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
    // The process id keeps parallel runs apart, the counter the tests within one process.
    dir_ = fs::temp_directory_path() / ("qm471-days-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(dir_);
    converter_.Attach(tmex_);
    MonitorState& st = monitor_.State();
    st.Sensitivity = kStartSensitivity;
    st.BoundarySM = kStartBoundarySM;
    st.BoundaryML = kStartBoundaryML;
    monitor_.SetRecordFolder(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    if (savedTz_) ::setenv("TZ", savedTz_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  void StartLogAt(WallTime t) {
    // The wall clock is set before the log starts because the file's name carries that moment:
    // 23:59:58 gives 235958.
    wall_.now = t;
    monitor_.SetUpAdc();
    monitor_.LogClick();
  }
  // A reading at t that differs from the last: each one is a row.
  void ReadingAt(WallTime t) {
    wall_.now = t;
    // The level starts at 10, so the readings run 200, 10, 200 and so on, and no two neighbours
    // are equal.
    level_ = level_ == 10 ? 200 : 10;
    converter_.SetReadings({level_, 100, 100, 100});
    // This clock moves 300 ms a reading however far the wall clock jumps, so a week of rows needs
    // only 56 ticks.
    clock_.now += std::chrono::milliseconds(300);
    monitor_.Tick();
  }
  // Every record file by name: its lines, the header first.
  std::map<std::string, std::vector<std::string>> Files() const {
    // The map sorts by name, and as the names carry date and time, walking it goes from the oldest
    // file to the newest.
    std::map<std::string, std::vector<std::string>> files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      std::ifstream in(entry.path());
      std::string line;
      auto& lines = files[entry.path().filename().string()];
      while (std::getline(in, line)) lines.push_back(line);
    }
    return files;
  }

  fs::path dir_;
  std::optional<std::string> savedTz_;
  // Static, because gtest builds a new fixture for each test and a plain member would start again
  // at 0.
  static inline int counter_ = 0;
  Journal journal_;
  FakeTmex tmex_{journal_};
  RecordingToolkit ui_{journal_};
  FakeClock clock_;
  FakeWallClock wall_;
  FakeView view_;
  FakeConverter converter_;
  // Declared after all the fakes it is built from, since members are constructed in order of
  // declaration.
  Monitor monitor_{tmex_, ui_, clock_, wall_, view_};
  int16_t level_ = 10;
};

TEST_F(RecordDays, TheFirstRowAfterMidnightIsTheFirstOfTheNewFile) {
  StartLogAt(Local(2026, 12, 25, 23, 59, 58));
  ReadingAt(Local(2026, 12, 25, 23, 59, 59, 400));
  ReadingAt(Local(2026, 12, 25, 23, 59, 59, 700));
  // Midnight itself already belongs to the new day: this row opens the second file and gives it
  // its name, 000000.
  ReadingAt(Local(2026, 12, 26, 0, 0, 0, 0));
  ReadingAt(Local(2026, 12, 26, 0, 0, 0, 300));

  const auto files = Files();
  ASSERT_EQ(files.size(), 2u);
  const auto& before = files.at("QM471log-20261225-235958.csv");
  const auto& after = files.at("QM471log-20261226-000000.csv");
  // The header and two rows.
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(before[0], kLogHeader);
  EXPECT_EQ(after[0], kLogHeader);
  // 29 characters cover the date and time with milliseconds (23) and the offset from UTC (6).
  EXPECT_EQ(before[1].substr(0, 29), "2026-12-25T23:59:59.400+01:00");
  EXPECT_EQ(before[2].substr(0, 29), "2026-12-25T23:59:59.700+01:00");
  EXPECT_EQ(after[1].substr(0, 29), "2026-12-26T00:00:00.000+01:00");
  EXPECT_EQ(after[2].substr(0, 29), "2026-12-26T00:00:00.300+01:00");
  EXPECT_EQ(monitor_.RecordFile().Path(), dir_ / "QM471log-20261226-000000.csv");
  EXPECT_TRUE(ui_.messages.empty());
}

TEST_F(RecordDays, AWeekLeavesSevenFilesEveryRowInOneOfThem) {
  // Over the change to summer time too: a day of 23 hours is still a day.
  StartLogAt(Local(2027, 3, 25, 0, 0, 10));
  int rows = 0;
  for (int day = 0; day < 7; ++day) {
    // Eight readings a day, at 0:30, 3:30 and on to 21:30. None falls in the hour from 2:00 to
    // 3:00 that 28 March 2027 skips.
    for (int hour = 0; hour < 24; hour += 3) {
      ReadingAt(Local(2027, 3, 25 + day, hour, 30, 0));
      ++rows;
    }
  }
  const auto files = Files();
  ASSERT_EQ(files.size(), 7u);
  int seen = 0;
  int day = 25;
  for (const auto& [name, lines] : files) {
    // The date follows the nine characters of "QM471log-".
    EXPECT_EQ(name.substr(9, 8), "202703" + std::to_string(day)) << name;
    EXPECT_EQ(lines.at(0), kLogHeader);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].substr(0, 10), "2027-03-" + std::to_string(day)) << name;
      ++seen;
    }
    ++day;
  }
  // Each row was matched to its file's day above; the equal count shows that none was lost or
  // doubled.
  EXPECT_EQ(seen, rows);
}

TEST_F(RecordDays, ANewFileOnRequestTakesTheNextRowAndKeepsTheOld) {
  StartLogAt(Local(2026, 12, 25, 10, 0, 0));
  ReadingAt(Local(2026, 12, 25, 10, 0, 1));
  // One second before the next reading, to show that the new file is named after the request
  // (100002) and not after its first row (10:00:03).
  wall_.now = Local(2026, 12, 25, 10, 0, 2);
  monitor_.NewRecordFile();
  ReadingAt(Local(2026, 12, 25, 10, 0, 3));

  const auto files = Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("QM471log-20261225-100000.csv").size(), 2u);
  const auto& second = files.at("QM471log-20261225-100002.csv");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[1].substr(0, 19), "2026-12-25T10:00:03");
}

// Here StartLogAt is left out, so neither a reading nor a request may create a file.
TEST_F(RecordDays, NoFileBeforeTheLogStartsNorOnRequest) {
  ReadingAt(Local(2026, 12, 25, 10, 0, 1));
  monitor_.NewRecordFile();
  EXPECT_TRUE(Files().empty());
}

}  // namespace
