// The record through what a machine's disk does in a long run: a full disk
// (a file size limit stands in for it) never leaves a partial row and the
// rows follow in order once there is room; past its limit the oldest go and
// the record says where the gap is; a file deleted, or its folder removed,
// is made again under a new name.

#include "monitor/Recorder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "../support/CsvFields.h"
#include "../support/FakeClock.h"
#include "../support/FileSizeLimit.h"
#include "../support/InZone.h"

namespace {

namespace fs = std::filesystem;

// A disk with `bytes` of room left beyond what `file` holds now.
class DiskRoom : public FileSizeLimit {
 public:
  DiskRoom(off_t bytes, const fs::path& file) : FileSizeLimit(static_cast<rlim_t>(fs::file_size(file) + bytes)) {}
};

class RecorderTest : public ::testing::Test {
 protected:
  RecorderTest() {
    dir_ = fs::temp_directory_path() / ("qm471-recorder-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    wall_.now = LocalTime(2026, 12, 25, 10, 0, 0);
  }
  ~RecorderTest() override { fs::remove_all(dir_); }

  std::unique_ptr<Recorder> Make(std::size_t keptAtMost = Recorder::kKeptAtMost) {
    auto r = std::make_unique<Recorder>(
        wall_, [this](const std::string& text) { said_.push_back(text); },
        [this](const fs::path& file) { shown_.push_back(file); }, keptAtMost);
    r->SetFolder(dir_);
    return r;
  }
  // A reading 300 ms after the last, A counting up from 1.
  void Reading(Recorder& r) {
    wall_.now += std::chrono::milliseconds(300);
    r.Record({LogRow::Event::kReading, {++count_, 100, 150, 200}, {'S', 'M', 'M', 'M'}, {}});
  }
  void Seconds(Recorder& r, int seconds) {
    for (int i = 0; i < seconds; ++i) {
      wall_.now += std::chrono::seconds(1);
      r.EverySecond();
    }
  }
  // The rows of a file as their A counts ("fault" for a fault row); and
  // whether it ends on a whole row with each row of fifteen fields.
  static std::vector<std::string> Rows(const fs::path& file, bool* whole = nullptr) {
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    if (whole != nullptr) *whole = !text.empty() && text.back() == '\n';
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> rows;
    while (std::getline(lines, line)) {
      const std::vector<std::string> fields = CsvFields(line);
      if (whole != nullptr && fields.size() != 15) *whole = false;
      rows.push_back(fields.at(1) == "reading" ? fields.at(2) : fields.at(1));
    }
    return rows;
  }

  InZone zone_{kCentralEurope};
  fs::path dir_;
  static inline int counter_ = 0;
  FakeWallClock wall_;
  std::vector<std::string> said_;
  std::vector<fs::path> shown_;
  int32_t count_ = 0;
};

TEST_F(RecorderTest, AFullDiskNeverLeavesAPartialRowAndTheRowsFollowInOrderOnceThereIsRoom) {
  const auto owned = Make();
  Recorder& r = *owned;
  r.Begin();
  Reading(r);
  const fs::path file = r.File().Path();
  std::vector<bool> wholeAfterEach;
  std::vector<std::string> rowsWhileFull;
  {
    DiskRoom room(150, file);  // a row and a half
    for (int i = 0; i < 6; ++i) {
      Reading(r);
      bool whole = false;
      Rows(file, &whole);
      wholeAfterEach.push_back(whole);
    }
    Seconds(r, 10);  // retries that find no room
    rowsWhileFull = Rows(file);
  }
  for (bool whole : wholeAfterEach) EXPECT_TRUE(whole);
  EXPECT_EQ(rowsWhileFull, (std::vector<std::string>{"1", "2"}));
  ASSERT_EQ(said_.size(), 1u);
  EXPECT_EQ(said_[0], "The log cannot be written to " + file.string() +
                          ": File too large. Its rows are kept and written as soon as the file can take them again.");
  EXPECT_EQ(r.Waiting(), 5u);

  Seconds(r, Recorder::kRetrySeconds);  // room again
  EXPECT_EQ(r.Waiting(), 0u);
  Reading(r);
  bool whole = false;
  EXPECT_EQ(Rows(file, &whole), (std::vector<std::string>{"1", "2", "3", "4", "5", "6", "7", "8"}));
  EXPECT_TRUE(whole);
  EXPECT_EQ(said_.size(), 1u);
  EXPECT_EQ(shown_.back(), file);
}

TEST_F(RecorderTest, PastItsLimitTheOldestGoAndTheRecordSaysWhereTheGapIs) {
  const auto owned = Make(3);
  Recorder& r = *owned;
  r.Begin();
  Reading(r);
  const fs::path file = r.File().Path();
  {
    DiskRoom room(10, file);
    for (int i = 0; i < 8; ++i) Reading(r);  // 2 to 9: 2 to 6 go
  }
  Seconds(r, Recorder::kRetrySeconds);
  std::ifstream in(file);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(Rows(file), (std::vector<std::string>{"1", "fault", "7", "8", "9"}));
  EXPECT_NE(text.find("2026-12-25T10:00:00.600+01:00,fault,,,,,,,,,,,,,5 rows could not be written and are lost: "
                      "2026-12-25T10:00:00.600+01:00 to 2026-12-25T10:00:01.800+01:00\n"),
            std::string::npos)
      << text;
}

TEST_F(RecorderTest, ADeletedFileIsMadeAgainUnderANewNameWithOneBox) {
  const auto owned = Make();
  Recorder& r = *owned;
  r.Begin();
  Reading(r);
  const fs::path first = r.File().Path();
  fs::remove(first);
  Seconds(r, 1);
  const fs::path second = r.File().Path();
  EXPECT_NE(second, first);
  ASSERT_EQ(said_.size(), 1u);
  EXPECT_EQ(said_[0], "The log's file " + first.string() + " was deleted, or its folder removed. The log goes on in " +
                          second.string() + ".");
  EXPECT_EQ(shown_.back(), second);
  Reading(r);
  EXPECT_EQ(Rows(second), (std::vector<std::string>{"2"}));
}

TEST_F(RecorderTest, AFolderRemovedIsMadeAgainAndTheLogGoesOnThere) {
  const auto owned = Make();
  Recorder& r = *owned;
  r.Begin();
  Reading(r);
  fs::remove_all(dir_);
  Seconds(r, 1);
  ASSERT_TRUE(r.File().IsOpen());
  EXPECT_EQ(r.File().Path().parent_path(), dir_);
  Reading(r);
  EXPECT_EQ(Rows(r.File().Path()), (std::vector<std::string>{"2"}));
  EXPECT_EQ(said_.size(), 1u);
}

TEST_F(RecorderTest, AFolderThatCannotBeWrittenKeepsTheRowsUntilItCan) {
  const auto owned = Make();
  Recorder& r = *owned;
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  const bool root = ::geteuid() == 0;  // root writes anyway
  r.Begin();
  Reading(r);
  Reading(r);
  if (!root) {
    EXPECT_FALSE(r.File().IsOpen());
    EXPECT_EQ(said_.size(), 1u);
    EXPECT_EQ(r.Waiting(), 2u);
  }
  fs::permissions(dir_, fs::perms::owner_all);
  Seconds(r, Recorder::kRetrySeconds);
  ASSERT_TRUE(r.File().IsOpen());
  EXPECT_EQ(Rows(r.File().Path()), (std::vector<std::string>{"1", "2"}));
}

}  // namespace
