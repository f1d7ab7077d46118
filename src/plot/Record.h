#pragma once
// The monitor's record files read as a plot needs them: the readings in
// columns in time order, and the stretches without trusted readings (a
// fault row to the next reading) and without readings at all (stop to
// resume). A file that is not a sound record is read as far as it is sound,
// with one message naming the file and the line.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plot {

struct Stretch {
  double from = 0, to = 0;  // seconds since the epoch
  bool fault = false;       // else stopped
};

struct Series {
  std::vector<double> t;  // seconds since the epoch, of each reading and unchanged row
  std::array<std::vector<double>, 4> volts;
  std::vector<Stretch> stretches;  // a stretch still open ends at the last row's time
  double end = 0;                   // the last row's time, of any event
  std::vector<double> breaks;       // where an earlier file ended: the monitor may not have run until the next
  std::vector<std::string> problems;
};

// "2026-12-24T14:03:12.345+01:00" as seconds since the epoch; false when
// it is not that.
bool ParseTime(std::string_view text, double& seconds);
// A time as a person writes it on the command line: "now"; seconds since
// the epoch; or ISO 8601, YYYY-MM-DDTHH:MM[:SS[.fff]] (a blank for the T),
// with Z, +HH:MM, +HHMM or nothing after it (the local time then). `now` is
// the time "now" stands for.
bool ParseUserTime(std::string_view text, double now, double& seconds);

// One record file read as it grows: each call takes the whole rows written
// since the last one, so that a file a monitor is writing is followed by
// reading only what was appended.
class RecordReader {
 public:
  explicit RecordReader(std::filesystem::path file) : file_(std::move(file)) {}
  // Appends the whole rows written since the last call (after those of
  // earlier files); true if there were any. A last line without its line
  // end is left for the next call: it may be a row being written.
  bool ReadMore(Series& into);
  // No more will come: a last line without its line end is read as a row,
  // and is a row cut short if it is not one.
  void Finish(Series& into);
  const std::filesystem::path& File() const { return file_; }

 private:
  // Far longer than a row with the longest problem in its note.
  static constexpr std::size_t kMaxRowBytes = 16 * 1024;

  bool Read(Series& into, bool last);
  // False once the file is found not to be a sound record.
  bool Line(std::string_view line, bool whole, Series& s);

  std::filesystem::path file_;
  std::uint64_t offset_ = 0;  // of the first byte not yet taken
  std::size_t lines_ = 0;     // whole lines taken
  bool stopped_ = false;      // a fault found: read no further
  bool first_ = true;         // no row of this file taken yet
  bool named_ = false;        // a further converter's: its header is line 2
};

// Appends one file's rows (after those of earlier files).
void ReadRecord(const std::filesystem::path& file, Series& into);
// A record file's name: whose (empty: the converter of QM471ini.txt), its
// start YYYYMMDD-HHMMSS, and N of a -N made in the same second (1 without).
struct RecordName {
  std::string converter;
  std::string stamp;
  int n = 1;
};
std::optional<RecordName> ParseRecordName(const std::string& file);
// Whose record a file is, as its own first line says: a further
// converter's name, or empty for the converter of QM471ini.txt; none for a
// file that cannot be read.
std::optional<std::string> RecordConverter(const std::filesystem::path& file);
// Every record file of a converter in a folder (the first's, or that of the
// [converter] named), in the order they were made.
std::vector<std::filesystem::path> RecordFiles(const std::filesystem::path& folder, const std::string& converter = {});
Series ReadRecords(const std::vector<std::filesystem::path>& files);

}  // namespace plot
