#pragma once
// The monitor's record files read as a plot needs them: the readings in
// columns in time order, and the stretches without trusted readings (a
// fault row to the next reading) and without readings at all (stop to
// resume). A file that is not a sound record is read as far as it is sound,
// with one message naming the file and the line.

#include <array>
#include <filesystem>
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

// Appends one file's rows (after those of earlier files).
void ReadRecord(const std::filesystem::path& file, Series& into);
// Every QM471log-*.csv in a folder, in the order they were made.
std::vector<std::filesystem::path> RecordFiles(const std::filesystem::path& folder);
Series ReadRecords(const std::vector<std::filesystem::path>& files);

}  // namespace plot
