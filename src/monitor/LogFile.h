#pragma once
// The log as a record: every event of the log, one CSV row each, written
// through to the system as it happens in a file that is never overwritten.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <sys/types.h>
#include <string>
#include <string_view>

#include "core/Clock.h"

inline constexpr const char* kLogHeader =
    "time,event,A,B,C,D,A_V,B_V,C_V,D_V,A_class,B_class,C_class,D_class,note";

struct LogRow {
  // kUnchanged: an intact reading that logs no line, recorded where the
  // record would otherwise not say that readings are trusted (again): the
  // first after a fault stretch, and one after ten quiet minutes.
  enum class Event { kReading, kStop, kResume, kFault, kUnchanged };
  Event event = Event::kReading;
  std::array<int32_t, 4> counts{};  // kReading and kUnchanged
  std::array<char, 4> classes{};    // kReading and kUnchanged
  std::string note;                 // kFault: what went wrong
};

// Where the log's rows go: the log's first start begins the record, and
// every event of the log becomes one row of it, with the time it is
// recorded.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void Begin() = 0;
  virtual void Record(const LogRow& row) = 0;
};

// ISO 8601 local time with milliseconds and the UTC offset in force then:
// 2026-12-24T14:03:12.345+01:00.
std::string LogTime(WallTime t);
// A count as volts on the 5.12 V range, two decimals, exact.
std::string Volts(int32_t count);
// One row, without its line end.
std::string FormatRow(const LogRow& row, WallTime t);
// QM471log-YYYYMMDD-HHMMSS.csv for the local time t; a further converter's
// QM471log-NAME-YYYYMMDD-HHMMSS.csv.
std::string LogFileName(WallTime t, const std::string& converterName = {});
// The line before the header in a further converter's file: whose record it
// is ("# QM471 record of the converter boiler, IDA:A766554433221120").
inline constexpr std::string_view kConverterLineStart = "# QM471 record of the converter ";
std::string ConverterLine(const std::string& converterName, const std::string& idText);
// The local calendar day of t as YYYYMMDD: a record file holds one day.
int LocalDay(WallTime t);

class LogFile {
 public:
  LogFile() = default;
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Creates the file for `start` in `dir` and writes the header. A name
  // that is taken gets -2, -3, ... before its extension: nothing is ever
  // overwritten. False, with the reason, when it cannot be made.
  // A further converter's file (`converterName` not empty) has its name in
  // the file's name and its line before the header.
  bool Create(const std::filesystem::path& dir, WallTime start, std::string& why,
              const std::string& converterName = {}, const std::string& idText = {});
  // Writes one row at once; the data reach the disk at the next Sync. False,
  // with the reason, when it cannot be written whole (a full disk, a size
  // limit): what went in of it is cut off again, so that the file never
  // ends in part of a row, and the file stays open for a later try.
  bool Append(const std::string& row, std::string& why);
  // Puts what has been written on the disk, if anything is waiting.
  void Sync();
  void Close();
  // The file was deleted, or its folder removed, while open: what is
  // written goes nowhere anyone can read.
  bool Gone() const;

  bool IsOpen() const { return fd_ >= 0; }
  const std::filesystem::path& Path() const { return path_; }

 private:
  bool WriteAll(const std::string& text, std::string& why);

  int fd_ = -1;
  off_t size_ = 0;  // what the file holds of whole rows
  bool unsynced_ = false;
  std::filesystem::path path_;
};
