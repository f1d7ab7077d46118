#include "monitor/LogFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../support/FileSizeLimit.h"
#include "../support/InZone.h"
#include "../support/WithoutAccess.h"

namespace {

WallTime FromUtcMs(long long ms) { return WallTime(std::chrono::milliseconds(ms)); }

struct TimeCase {
  const char* name;
  const char* zone;
  long long utcMs;
  const char* local;
};

class LogTimeTest : public ::testing::TestWithParam<TimeCase> {};

TEST_P(LogTimeTest, IsLocalWithMillisecondsAndTheOffsetInForce) {
  InZone zone(GetParam().zone);
  EXPECT_EQ(LogTime(FromUtcMs(GetParam().utcMs)), GetParam().local);
}

// Central Europe goes to summer time on 2026-03-29 at 01:00 UTC and back on
// 2026-10-25 at 01:00 UTC.
INSTANTIATE_TEST_SUITE_P(
    Zones, LogTimeTest,
    ::testing::Values(
        TimeCase{"Winter", kCentralEurope, UtcSeconds(2026, 12, 24, 13, 3, 12) * 1000 + 345,
                 "2026-12-24T14:03:12.345+01:00"},
        TimeCase{"LastMillisecondBeforeSummerTime", kCentralEurope,
                 UtcSeconds(2026, 3, 29, 1, 0, 0) * 1000 - 1, "2026-03-29T01:59:59.999+01:00"},
        TimeCase{"FirstMillisecondOfSummerTime", kCentralEurope, UtcSeconds(2026, 3, 29, 1, 0, 0) * 1000,
                 "2026-03-29T03:00:00.000+02:00"},
        TimeCase{"LastMillisecondOfSummerTime", kCentralEurope,
                 UtcSeconds(2026, 10, 25, 1, 0, 0) * 1000 - 1, "2026-10-25T02:59:59.999+02:00"},
        TimeCase{"SameHourAgainInWinterTime", kCentralEurope, UtcSeconds(2026, 10, 25, 1, 0, 0) * 1000,
                 "2026-10-25T02:00:00.000+01:00"},
        TimeCase{"HalfHourWestOfUtc", "NST3:30", UtcSeconds(2026, 1, 2, 3, 4, 5) * 1000 + 6,
                 "2026-01-01T23:34:05.006-03:30"},
        TimeCase{"Utc", "UTC0", UtcSeconds(2026, 7, 1, 0, 0, 0) * 1000, "2026-07-01T00:00:00.000+00:00"}),
    [](const ::testing::TestParamInfo<TimeCase>& info) { return std::string(info.param.name); });

TEST(LogRowFormat, VoltsAreCountsTimesTwentyMillivoltsExactly) {
  const std::pair<int32_t, const char*> cases[] = {
      {0, "0.00"}, {1, "0.02"}, {5, "0.10"}, {50, "1.00"}, {128, "2.56"}, {255, "5.10"}};
  for (const auto& [count, volts] : cases) EXPECT_EQ(Volts(count), volts) << count;
}

TEST(LogRowFormat, EachEventKindHasTheHeadersFifteenFields) {
  InZone zone(kCentralEurope);
  const WallTime t = FromUtcMs(UtcSeconds(2026, 12, 24, 13, 3, 12) * 1000 + 345);
  EXPECT_STREQ(kLogHeader, "time,event,A,B,C,D,A_V,B_V,C_V,D_V,A_class,B_class,C_class,D_class,note");
  struct Case {
    LogRow row;
    const char* text;
  };
  const Case cases[] = {
      {{LogRow::Event::kReading, {50, 100, 150, 255}, {'S', 'M', 'M', 'L'}, {}},
       "2026-12-24T14:03:12.345+01:00,reading,50,100,150,255,1.00,2.00,3.00,5.10,S,M,M,L,"},
      {{LogRow::Event::kUnchanged, {50, 100, 150, 255}, {'S', 'M', 'M', 'L'}, {}},
       "2026-12-24T14:03:12.345+01:00,unchanged,50,100,150,255,1.00,2.00,3.00,5.10,S,M,M,L,"},
      {{LogRow::Event::kStop, {}, {}, {}}, "2026-12-24T14:03:12.345+01:00,stop,,,,,,,,,,,,,"},
      {{LogRow::Event::kResume, {}, {}, {}}, "2026-12-24T14:03:12.345+01:00,resume,,,,,,,,,,,,,"},
      {{LogRow::Event::kFault, {}, {}, "no answer"},
       "2026-12-24T14:03:12.345+01:00,fault,,,,,,,,,,,,,no answer"},
      // A problem's text may hold commas, quotes and line breaks: one field,
      // one line.
      {{LogRow::Event::kFault, {}, {}, "TMSetUp at CC842, \"-20\"\r\nat location145"},
       "2026-12-24T14:03:12.345+01:00,fault,,,,,,,,,,,,,\"TMSetUp at CC842, \"\"-20\"\"  at location145\""},
  };
  for (const Case& c : cases) {
    const std::string row = FormatRow(c.row, t);
    EXPECT_EQ(row, c.text);
    // Outside the quoted note, fourteen commas as in the header.
    const std::string unquoted = row.substr(0, row.find('"'));
    EXPECT_EQ(std::count(unquoted.begin(), unquoted.end(), ','), 14) << row;
  }
}

class LogFileTest : public ::testing::Test {
 protected:
  LogFileTest() {
    dir_ = std::filesystem::temp_directory_path() / ("qm471-logfile-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~LogFileTest() override {
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
    std::filesystem::remove_all(dir_);
  }
  static std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  InZone zone_{kCentralEurope};
  const WallTime start_ = FromUtcMs(UtcSeconds(2026, 12, 24, 13, 3, 12) * 1000);
  std::filesystem::path dir_;
};

TEST_F(LogFileTest, NamedByItsStartTimeAndHeldHeaderAndRowsAsWritten) {
  LogFile file;
  std::string why;
  ASSERT_TRUE(file.Create(dir_, start_, why)) << why;
  EXPECT_EQ(file.Path(), dir_ / "QM471log-20261224-140312.csv");
  ASSERT_TRUE(file.Append("row 1", why));
  // Written through as it goes: on the system before any sync or close.
  EXPECT_EQ(Contents(file.Path()), std::string(kLogHeader) + "\nrow 1\n");
  ASSERT_TRUE(file.Append("row 2", why));
  file.Close();
  EXPECT_EQ(Contents(dir_ / "QM471log-20261224-140312.csv"), std::string(kLogHeader) + "\nrow 1\nrow 2\n");
}

TEST_F(LogFileTest, ATakenNameGetsANumberAndTheOldFileIsKept) {
  std::ofstream(dir_ / "QM471log-20261224-140312.csv") << "earlier log\n";
  LogFile second, third;
  std::string why;
  ASSERT_TRUE(second.Create(dir_, start_, why)) << why;
  ASSERT_TRUE(third.Create(dir_, start_, why)) << why;
  EXPECT_EQ(second.Path().filename(), "QM471log-20261224-140312-2.csv");
  EXPECT_EQ(third.Path().filename(), "QM471log-20261224-140312-3.csv");
  EXPECT_EQ(Contents(dir_ / "QM471log-20261224-140312.csv"), "earlier log\n");
}

TEST_F(LogFileTest, AFolderThatCannotBeWrittenSaysWhy) {
  LogFile file;
  std::string why;
  {
    WithoutAccess locked(dir_.string());
    EXPECT_FALSE(file.Create(dir_, start_, why));
  }
  EXPECT_EQ(why, "Permission denied");
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Path(), dir_ / "QM471log-20261224-140312.csv");  // named in the report
}

// A full disk, as the file size limit gives it: the row that does not fit
// fails with the reason, and the file is closed rather than left half-written.
// A full disk, as a file size limit has it: the row that does not fit is
// cut off again, never left in part; the file stays open, and once there
// is room the next row goes in after the last whole one.
TEST_F(LogFileTest, ARowThatDoesNotFitIsCutBackAndTheFileTakesRowsAgainOnceThereIsRoom) {
  LogFile file;
  std::string why;
  ASSERT_TRUE(file.Create(dir_, start_, why)) << why;
  int written = 0;
  bool failed = false;
  {
    FileSizeLimit limit(200);
    for (int n = 0; n < 10 && !failed; ++n) {
      failed = !file.Append(std::string(40, static_cast<char>('a' + n)), why);
      if (!failed) ++written;
    }
  }
  EXPECT_TRUE(failed);
  EXPECT_EQ(why, "File too large");
  EXPECT_TRUE(file.IsOpen());
  std::string text = Contents(file.Path());
  const std::size_t whole = std::string(kLogHeader).size() + 1 + 41 * static_cast<std::size_t>(written);
  EXPECT_EQ(text.size(), whole);  // 200 bytes would have cut into the next row
  ASSERT_TRUE(file.Append("after", why)) << why;
  text = Contents(file.Path());
  EXPECT_EQ(text.substr(whole), "after\n");
}

TEST_F(LogFileTest, AFileDeletedOrWhoseFolderWentIsGone) {
  LogFile file;
  std::string why;
  ASSERT_TRUE(file.Create(dir_, start_, why)) << why;
  EXPECT_FALSE(file.Gone());
  std::filesystem::remove_all(dir_);
  EXPECT_TRUE(file.Gone());
  std::filesystem::create_directories(dir_);
}

}  // namespace
