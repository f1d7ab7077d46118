#pragma once
// The log's record as files: one a local day, started by the log's first
// start, each row written as it happens and put on the disk each second.
// Whatever the disk does, the record holds whole rows in order: a row that
// cannot be written (a full disk, a folder gone) is kept, with those after
// it, and written once a retry succeeds; past a day's worth the oldest go,
// and the record says where the gap is. A file deleted while written is made
// again under a new name.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "core/Clock.h"
#include "monitor/LogFile.h"

class Recorder final : public RecordSink {
 public:
  // A day of readings that change at every tick.
  static constexpr std::size_t kKeptAtMost = 24 * 3600 * 1000 / 300;
  static constexpr int kRetrySeconds = 5;

  // `say`: one box for each time the record stops being written, or its
  // file is made again; `show`: the file now written, empty while none.
  Recorder(WallClock& wall, std::function<void(const std::string&)> say,
           std::function<void(const std::filesystem::path&)> show, std::size_t keptAtMost = kKeptAtMost);

  // Where the files are made (as an absolute path); the working folder, as
  // it was when the recorder was made, unless set.
  void SetFolder(const std::filesystem::path& folder);
  // A further converter's record: its name in the files' names, its ID in
  // their header.
  void SetConverter(std::string name, std::string idText) {
    converterName_ = std::move(name);
    idText_ = std::move(idText);
  }
  // The log's first start: from now on every row is recorded.
  void Begin() override;
  void Record(const LogRow& row) override;
  // A row for a moment that has passed: where a gap in the readings began.
  void RecordAt(const LogRow& row, WallTime time);
  // Closes the file and goes on in a new one (a rotation, or a person who
  // made room).
  void NewFile();
  // Once a second: the file still there, a retry when rows wait, and what
  // was written put on the disk.
  void EverySecond();
  // The monitor ends: what is kept is written now, or its loss said.
  void Finish();

  const LogFile& File() const { return file_; }
  std::size_t Waiting() const { return waiting_.size(); }

 private:
  struct Kept {
    WallTime time;
    std::string row;
  };
  bool Open(WallTime start, std::string& why);
  void Keep(WallTime time, std::string row, const std::string& why);
  // Writes what waits, in order; true when nothing waits any more.
  bool Flush(std::string& why);

  WallClock& wall_;
  std::function<void(const std::string&)> say_;
  std::function<void(const std::filesystem::path&)> show_;
  std::size_t keptAtMost_;
  std::filesystem::path folder_;
  std::string converterName_, idText_;
  LogFile file_;
  bool begun_ = false;
  int day_ = 0;  // the local day the open file holds
  std::deque<Kept> waiting_;
  bool stopped_ = false;  // said that the record is not being written
  int sinceRetry_ = 0;
  uint64_t dropped_ = 0;
  WallTime firstDropped_{}, lastDropped_{};
};
