#include "Record.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>
#include <tuple>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>

#include "config/SafeInput.h"
#include "core/ConverterId.h"
#include "monitor/LogFile.h"

namespace plot {
namespace {

bool Int(std::string_view text, int& value) {
  const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && stop == text.data() + text.size();
}

// The comma-separated fields of a row; a quoted note may hold commas.
void Fields(std::string_view line, std::vector<std::string_view>& fields) {
  fields.clear();
  std::size_t start = 0;
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '"') quoted = !quoted;
    if (line[i] == ',' && !quoted) {
      fields.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  fields.push_back(line.substr(start));
}

constexpr double kQuietMost = 11 * 60;
// The converter reads 0 to 5.1 V; a value past this is no reading, and
// would flatten every other line of the picture to nothing.
constexpr double kMostVolts = 1000;

void Close(Series& s, double at) {
  if (!s.stretches.empty() && s.stretches.back().to < 0) s.stretches.back().to = at;
}

// A calendar time's fields as the C library takes them.
std::tm Broken(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return tm;
}

}  // namespace

bool ParseTime(std::string_view t, double& seconds) {
  // 2026-12-24T14:03:12.345+01:00
  if (t.size() != 29 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' || t[19] != '.' ||
      (t[23] != '+' && t[23] != '-') || t[26] != ':') {
    return false;
  }
  int year, month, day, hour, minute, second, ms, offH, offM;
  if (!Int(t.substr(0, 4), year) || !Int(t.substr(5, 2), month) || !Int(t.substr(8, 2), day) ||
      !Int(t.substr(11, 2), hour) || !Int(t.substr(14, 2), minute) || !Int(t.substr(17, 2), second) ||
      !Int(t.substr(20, 3), ms) || !Int(t.substr(24, 2), offH) || !Int(t.substr(27, 2), offM)) {
    return false;
  }
  std::tm tm = Broken(year, month, day, hour, minute, second);
  const double offset = (offH * 60 + offM) * 60.0 * (t[23] == '-' ? -1 : 1);
  seconds = static_cast<double>(::timegm(&tm)) - offset + ms / 1000.0;
  return true;
}

bool ParseUserTime(std::string_view text, double now, double& seconds) {
  if (text == "now") {
    seconds = now;
    return true;
  }
  if (ParseTime(text, seconds)) return true;
  {
    const std::string number(text);
    char* end = nullptr;
    const double value = std::strtod(number.c_str(), &end);
    if (!number.empty() && end == number.c_str() + number.size() && std::isfinite(value)) {
      seconds = value;
      return true;
    }
  }
  // YYYY-MM-DDTHH:MM, then :SS, then .f to .fff, then the zone.
  auto digits = [&](std::size_t at, std::size_t n, int& value) {
    return at + n <= text.size() && Int(text.substr(at, n), value);
  };
  int year, month, day, hour, minute, second = 0, ms = 0;
  if (text.size() < 16 || !digits(0, 4, year) || text[4] != '-' || !digits(5, 2, month) || text[7] != '-' ||
      !digits(8, 2, day) || (text[10] != 'T' && text[10] != ' ') || !digits(11, 2, hour) || text[13] != ':' ||
      !digits(14, 2, minute)) {
    return false;
  }
  std::size_t at = 16;
  if (at < text.size() && text[at] == ':') {
    if (!digits(at + 1, 2, second)) return false;
    at += 3;
    if (at < text.size() && text[at] == '.') {
      std::size_t n = 0;
      while (at + 1 + n < text.size() && n < 3 && std::isdigit(static_cast<unsigned char>(text[at + 1 + n]))) ++n;
      if (n == 0 || !digits(at + 1, n, ms)) return false;
      for (std::size_t k = n; k < 3; ++k) ms *= 10;
      at += 1 + n;
    }
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  std::tm tm = Broken(year, month, day, hour, minute, second);
  const std::string_view zone = text.substr(at);
  if (zone.empty()) {
    tm.tm_isdst = -1;  // the local time then, summer or not
    const std::time_t local = std::mktime(&tm);
    if (local == static_cast<std::time_t>(-1)) return false;
    seconds = static_cast<double>(local) + ms / 1000.0;
    return true;
  }
  int offH = 0, offM = 0;
  if (zone == "Z") {
  } else if ((zone[0] == '+' || zone[0] == '-') &&
             ((zone.size() == 6 && zone[3] == ':' && Int(zone.substr(1, 2), offH) && Int(zone.substr(4, 2), offM)) ||
              (zone.size() == 5 && Int(zone.substr(1, 2), offH) && Int(zone.substr(3, 2), offM)))) {
  } else {
    return false;
  }
  const double offset = (offH * 60 + offM) * 60.0 * (zone[0] == '-' ? -1 : 1);
  seconds = static_cast<double>(::timegm(&tm)) - offset + ms / 1000.0;
  return true;
}

bool RecordReader::Line(std::string_view line, bool whole, Series& s) {
  const std::size_t n = lines_ + 1;
  // A further converter's file says whose it is before the header.
  if (n == 1 && line.starts_with(kConverterLineStart)) {
    named_ = true;
    return true;
  }
  if (n == (named_ ? 2u : 1u)) {
    if (line == kLogHeader) return true;
    s.problems.push_back(file_.string() + ", line " + std::to_string(n) +
                         ": not a QM471 record (its first line is not the record's header)");
    return false;
  }
  auto bad = [&](const char* what) {
    s.problems.push_back(file_.string() + ", line " + std::to_string(n) + ": " + what + "; read as far as line " +
                         std::to_string(n - 1));
    return false;
  };
  thread_local std::vector<std::string_view> f;
  Fields(line, f);
  double at = 0;
  if (f.size() != 15 || !ParseTime(f[0], at)) return bad(whole ? "not a record's row" : "a row cut short");
  const std::string_view event = f[1];
  // A running log writes a row at least every ten minutes (the unchanged
  // rows), so a longer silence between two files is a monitor that was not
  // running: the lines end at the earlier file's last row. A day's seam
  // goes on.
  if (first_ && s.end > 0 && at - s.end > kQuietMost) s.breaks.push_back(s.end);
  first_ = false;
  if (event == "reading" || event == "unchanged") {
    std::array<double, 4> v{};
    for (std::size_t ch = 0; ch < 4; ++ch) {
      const std::string_view text = f[6 + ch];
      const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), v[ch]);
      if (error == std::errc::result_out_of_range || (error == std::errc() && stop == text.data() + text.size() &&
                                                      !(std::fabs(v[ch]) <= kMostVolts))) {
        return bad("a reading whose volts are beyond any reading");
      }
      if (error != std::errc() || stop != text.data() + text.size()) {
        return bad(whole ? "a reading whose volts are not numbers" : "a row cut short");
      }
    }
    Close(s, at);
    s.t.push_back(at);
    for (std::size_t ch = 0; ch < 4; ++ch) s.volts[ch].push_back(v[ch]);
  } else if (event == "fault") {
    if (s.stretches.empty() || s.stretches.back().to >= 0) s.stretches.push_back({at, -1, true});
  } else if (event == "stop") {
    Close(s, at);
    s.stretches.push_back({at, -1, false});
  } else if (event == "resume") {
    Close(s, at);
  } else {
    return bad("an event it does not know");
  }
  s.end = std::max(s.end, at);
  return true;
}

bool RecordReader::ReadMore(Series& s) { return Read(s, false); }

void RecordReader::Finish(Series& s) {
  Read(s, true);
  stopped_ = true;
}

bool RecordReader::Read(Series& s, bool last) {
  if (stopped_) return false;
  std::string why;
  // Only a regular file, opened without blocking: a FIFO, a device or a
  // folder named like a record is said once and never read.
  const int fd = OpenRegularFile(file_, why);
  if (fd < 0) {
    if (offset_ == 0 && lines_ == 0) s.problems.push_back(file_.string() + ": cannot be read (" + why + ")");
    stopped_ = true;
    return false;
  }
  const std::size_t before = lines_;
  // Large reads, split here: a week of rows is read at the disk's pace.
  // Each byte is looked at once, and a line longer than any row ends the
  // reading: a file of NULs (a power cut's tail) costs its length, no more.
  constexpr std::size_t kLargest = 1 << 20;
  struct stat info{};
  const off_t size = ::fstat(fd, &info) == 0 ? info.st_size : 0;
  // What a followed file has grown by is usually a row: no megabyte for it.
  const std::size_t kChunk =
      std::clamp<std::size_t>(static_cast<std::size_t>(std::max<off_t>(size - static_cast<off_t>(offset_), 0)) + 1,
                              4096, kLargest);
  std::string buffer;
  std::size_t kept = 0;  // bytes of a line begun in an earlier chunk
  auto stop = [&] {
    stopped_ = true;
    ::close(fd);
    return lines_ != before;
  };
  for (off_t at = static_cast<off_t>(offset_);;) {
    buffer.resize(kept + kChunk);
    const ssize_t got = ::pread(fd, buffer.data() + kept, kChunk, at);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    at += got;
    const std::string_view text(buffer.data(), kept + static_cast<std::size_t>(got));
    std::size_t start = 0;
    for (std::size_t eol; (eol = text.find('\n', std::max(start, kept))) != std::string_view::npos; start = eol + 1) {
      kept = 0;
      if (!Line(text.substr(start, eol - start), true, s)) return stop();
      ++lines_;
      offset_ += eol + 1 - start;
    }
    kept = text.size() - start;
    if (kept > kMaxRowBytes) {
      s.problems.push_back(file_.string() + ", line " + std::to_string(lines_ + 1) +
                           ": a line longer than any record's row; read as far as line " + std::to_string(lines_));
      return stop();
    }
    std::memmove(buffer.data(), buffer.data() + start, kept);
  }
  ::close(fd);
  // No more will come: a last line without its line end is a row, or a row
  // cut short.
  if (last && kept > 0 && Line(std::string_view(buffer.data(), kept), false, s)) {
    ++lines_;
    offset_ += kept;
  }
  return lines_ != before;
}

void ReadRecord(const std::filesystem::path& file, Series& s) { RecordReader(file).Finish(s); }

std::optional<RecordName> ParseRecordName(const std::string& file) {
  // QM471log-[NAME-]YYYYMMDD-HHMMSS[-N].csv
  static const std::regex name(R"(QM471log-(?:([A-Za-z0-9_-]+?)-)?(\d{8}-\d{6})(?:-(\d+))?\.csv)");
  std::smatch m;
  if (!std::regex_match(file, m, name)) return std::nullopt;
  RecordName parsed{m[1].str(), m[2].str(), 1};
  if (m[3].matched && !Int(m[3].str(), parsed.n)) return std::nullopt;
  return parsed;
}

std::optional<std::string> RecordConverter(const std::filesystem::path& file) {
  FILE* in = std::fopen(file.c_str(), "rb");
  if (in == nullptr) return std::nullopt;
  char line[256] = "";
  const bool read = std::fgets(line, sizeof line, in) != nullptr;
  std::fclose(in);
  if (!read) return std::string();
  const std::string_view first(line);
  if (!first.starts_with(kConverterLineStart)) return std::string();
  const std::string_view rest = first.substr(kConverterLineStart.size());
  return std::string(rest.substr(0, rest.find(", " + std::string(kIdPrefix))));
}

std::vector<std::filesystem::path> RecordFiles(const std::filesystem::path& folder, const std::string& converter) {
  std::vector<std::pair<RecordName, std::filesystem::path>> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    const auto parsed = ParseRecordName(entry.path().filename().string());
    if (parsed && parsed->converter == converter) files.emplace_back(*parsed, entry.path());
  }
  // By time, then by N.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) {
    return std::tie(a.first.stamp, a.first.n) < std::tie(b.first.stamp, b.first.n);
  });
  std::vector<std::filesystem::path> paths;
  for (auto& [name, path] : files) paths.push_back(std::move(path));
  return paths;
}

Series ReadRecords(const std::vector<std::filesystem::path>& files) {
  Series s;
  for (const auto& file : files) ReadRecord(file, s);
  Close(s, s.end);
  for (Stretch& stretch : s.stretches) {
    if (stretch.to < stretch.from) stretch.to = stretch.from;
  }
  return s;
}

}  // namespace plot
