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

#include "../support/InZone.h"
#include "MonitorRig.h"

namespace {

namespace fs = std::filesystem;

class RecordDays : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qm471-days-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(dir_);
    rig_.monitor.SetRecordFolder(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
  }
  void StartLogAt(WallTime t) {
    rig_.wall.now = t;
    rig_.monitor.SetUpAdc();
    rig_.monitor.LogClick();
  }
  // A reading at t that differs from the last: each one is a row.
  void ReadingAt(WallTime t) {
    rig_.wall.now = t;
    level_ = level_ == 10 ? 200 : 10;
    rig_.converter.SetReadings({level_, 100, 100, 100});
    rig_.Tick();
  }
  // Every record file by name: its lines, the header first.
  std::map<std::string, std::vector<std::string>> Files() const {
    std::map<std::string, std::vector<std::string>> files;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      std::ifstream in(entry.path());
      std::string line;
      auto& lines = files[entry.path().filename().string()];
      while (std::getline(in, line)) lines.push_back(line);
    }
    return files;
  }

  InZone zone_{kCentralEurope};
  fs::path dir_;
  static inline int counter_ = 0;
  MonitorRig rig_;
  int16_t level_ = 10;
};

TEST_F(RecordDays, TheFirstRowAfterMidnightIsTheFirstOfTheNewFile) {
  StartLogAt(LocalTime(2026, 12, 25, 23, 59, 58));
  ReadingAt(LocalTime(2026, 12, 25, 23, 59, 59, 400));
  ReadingAt(LocalTime(2026, 12, 25, 23, 59, 59, 700));
  ReadingAt(LocalTime(2026, 12, 26, 0, 0, 0, 0));
  ReadingAt(LocalTime(2026, 12, 26, 0, 0, 0, 300));

  const auto files = Files();
  ASSERT_EQ(files.size(), 2u);
  const auto& before = files.at("QM471log-20261225-235958.csv");
  const auto& after = files.at("QM471log-20261226-000000.csv");
  ASSERT_EQ(before.size(), 3u);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(before[0], kLogHeader);
  EXPECT_EQ(after[0], kLogHeader);
  EXPECT_EQ(before[1].substr(0, 29), "2026-12-25T23:59:59.400+01:00");
  EXPECT_EQ(before[2].substr(0, 29), "2026-12-25T23:59:59.700+01:00");
  EXPECT_EQ(after[1].substr(0, 29), "2026-12-26T00:00:00.000+01:00");
  EXPECT_EQ(after[2].substr(0, 29), "2026-12-26T00:00:00.300+01:00");
  EXPECT_EQ(rig_.monitor.RecordFile().Path(), dir_ / "QM471log-20261226-000000.csv");
  EXPECT_TRUE(rig_.ui.messages.empty());
}

TEST_F(RecordDays, AWeekLeavesSevenFilesEveryRowInOneOfThem) {
  // Over the change to summer time too: a day of 23 hours is still a day.
  StartLogAt(LocalTime(2027, 3, 25, 0, 0, 10));
  int rows = 0;
  for (int day = 0; day < 7; ++day) {
    for (int hour = 0; hour < 24; hour += 3) {
      ReadingAt(LocalTime(2027, 3, 25 + day, hour, 30, 0));
      ++rows;
    }
  }
  const auto files = Files();
  ASSERT_EQ(files.size(), 7u);
  int seen = 0;
  int day = 25;
  for (const auto& [name, lines] : files) {
    EXPECT_EQ(name.substr(9, 8), "202703" + std::to_string(day)) << name;
    EXPECT_EQ(lines.at(0), kLogHeader);
    for (std::size_t i = 1; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].substr(0, 10), "2027-03-" + std::to_string(day)) << name;
      ++seen;
    }
    ++day;
  }
  EXPECT_EQ(seen, rows);
}

TEST_F(RecordDays, ANewFileOnRequestTakesTheNextRowAndKeepsTheOld) {
  StartLogAt(LocalTime(2026, 12, 25, 10, 0, 0));
  ReadingAt(LocalTime(2026, 12, 25, 10, 0, 1));
  rig_.wall.now = LocalTime(2026, 12, 25, 10, 0, 2);
  rig_.monitor.NewRecordFile();
  ReadingAt(LocalTime(2026, 12, 25, 10, 0, 3));

  const auto files = Files();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("QM471log-20261225-100000.csv").size(), 2u);
  const auto& second = files.at("QM471log-20261225-100002.csv");
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[1].substr(0, 19), "2026-12-25T10:00:03");
}

TEST_F(RecordDays, NoFileBeforeTheLogStartsNorOnRequest) {
  ReadingAt(LocalTime(2026, 12, 25, 10, 0, 1));
  rig_.monitor.NewRecordFile();
  EXPECT_TRUE(Files().empty());
}

// A gap the service did not choose, as both clocks show it between two
// readings, and what the record says of it: a stop row at the last reading
// with the reason, a resume row at the next.
struct GapCase {
  const char* name;
  std::chrono::milliseconds ran;    // the monotonic clock, past the tick's own 300 ms
  std::chrono::milliseconds moved;  // the wall clock, past the tick's own 300 ms
  bool marked;                      // MarkGaps on (the service) or off (the window)
  const char* note;                 // the stop row's note; empty: no stop row
};
void PrintTo(const GapCase& c, std::ostream* os) { *os << c.name; }

class RecordGaps : public RecordDays, public ::testing::WithParamInterface<GapCase> {};

TEST_P(RecordGaps, AreMarkedWithTheirReason) {
  using namespace std::chrono;
  const GapCase& c = GetParam();
  rig_.monitor.MarkGaps(c.marked);
  const WallTime start = system_clock::from_time_t(1798700000);
  StartLogAt(start);
  ReadingAt(start + 300ms);
  ReadingAt(start + 600ms);
  rig_.clock.now += c.ran;
  ReadingAt(start + 900ms + c.moved);
  ReadingAt(start + 1200ms + c.moved);
  const auto files = Files();
  std::vector<std::string> rows;
  for (const auto& [name, lines] : files) rows.insert(rows.end(), lines.begin() + 1, lines.end());
  std::vector<std::string> stops;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].find(",stop,") == std::string::npos) continue;
    stops.push_back(rows[i]);
    ASSERT_LT(i + 1, rows.size());
    EXPECT_NE(rows[i + 1].find(",resume,"), std::string::npos) << rows[i + 1];
    // At the last reading before the gap.
    EXPECT_EQ(rows[i].substr(0, 23), rows[i - 1].substr(0, 23));
  }
  if (*c.note == '\0') {
    EXPECT_TRUE(stops.empty()) << stops.front();
  } else {
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_EQ(stops[0].substr(stops[0].find(",stop,") + 6), std::string(12, ',') + c.note);
  }
}

using std::chrono::milliseconds;
const GapCase kGaps[] = {
    {"ReadingsOnTimeAreNoGap", milliseconds(0), milliseconds(0), true, ""},
    {"ALateReadingWithinFiveSecondsIsNoGap", milliseconds(4000), milliseconds(4000), true, ""},
    {"AStoppedProcess", milliseconds(120000), milliseconds(120000), true,
     "no readings for 120 s: the monitor was stopped or held up"},
    {"ASuspendedMachine", milliseconds(0), milliseconds(3600000), true,
     "the clock moved forward by 3600 s (the machine was suspended or its time was set)"},
    {"AClockSetBack", milliseconds(0), milliseconds(-3600000), true, "the clock moved back by 3600 s (its time was set)"},
    {"TheWindowMarksNone", milliseconds(120000), milliseconds(120000), false, ""},
};

INSTANTIATE_TEST_SUITE_P(Clocks, RecordGaps, ::testing::ValuesIn(kGaps),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
