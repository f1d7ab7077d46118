/*
 * Formats the log's events as CSV and appends them to a record file. The free functions make the
 * text of times, volts, rows and names; LogFile owns the descriptor, and `size_` is the length of
 * what was written whole, to which a failed write is cut back. Create has to succeed before Append
 * can write; Append hands the row to the system, and Sync, which Close also runs, asks for it to
 * reach the disk.
 */
#include "monitor/LogFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/ConverterId.h"
#include "monitor/Reading.h"

namespace {

std::tm LocalTime(WallTime t) {
  const std::time_t secs = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  ::localtime_r(&secs, &local);
  return local;
}

// A note is free text: control characters become blanks so that a row is
// one line, and a field holding a comma or a quote is quoted (RFC 4180).
std::string CsvField(const std::string& text) {
  std::string clean;
  bool quote = false;
  for (char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and UTF-8 text
    // would turn into blanks.
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    if (c == ',' || c == '"') quote = true;
    // A quote inside is doubled, and the field is then wrapped: a"b becomes "a""b".
    if (c == '"') clean += '"';
    clean += c;
  }
  return quote ? '"' + clean + '"' : clean;
}

const char* EventName(LogRow::Event event) {
  switch (event) {
    case LogRow::Event::kReading: return "reading";
    case LogRow::Event::kStop: return "stop";
    case LogRow::Event::kResume: return "resume";
    case LogRow::Event::kFault: return "fault";
    case LogRow::Event::kUnchanged: return "unchanged";
  }
  return "";
}

}  // namespace

std::string LogTime(WallTime t) {
  const std::tm local = LocalTime(t);
  const auto sinceEpoch = t.time_since_epoch();
  // Negative for a time before 1970, which the 1000 added below corrects: -1 becomes 999.
  const long long ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000;
  // Minutes east of UTC. The sign is printed apart from the digits, since -30 minutes has zero
  // hours and would lose it: -210 gives -03:30.
  const long offset = local.tm_gmtoff / 60;
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03lld%c%02ld:%02ld",
                local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                local.tm_min, local.tm_sec, ms < 0 ? ms + 1000 : ms, offset < 0 ? '-' : '+',
                std::labs(offset) / 60, std::labs(offset) % 60);
  return text;
}

std::string Volts(int32_t count) {
  const long long hundredths = static_cast<long long>(kHundredthsOfAVoltPerCount) * count;  // no rounding
  // The sign is printed separately, as whole volts of 0 could not carry it: -50 hundredths gives
  // -0.50.
  const long long whole = std::llabs(hundredths);
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%02lld", hundredths < 0 ? "-" : "", whole / 100,
                whole % 100);
  return text;
}

std::string FormatRow(const LogRow& row, WallTime t) {
  std::string out = LogTime(t) + ',' + EventName(row.event);
  if (row.event == LogRow::Event::kReading || row.event == LogRow::Event::kUnchanged) {
    for (int32_t c : row.counts) out += ',' + std::to_string(c);
    for (int32_t c : row.counts) out += ',' + Volts(c);
    for (char c : row.classes) out += std::string(",") + c;
  } else {
    // Twelve empty fields for the counts, volts and classes, so that the note stays in the
    // header's last column.
    out += ",,,,,,,,,,,,";
  }
  out += ',' + CsvField(row.note);
  return out;
}

std::string LogFileName(WallTime t, const std::string& converterName) {
  const std::tm local = LocalTime(t);
  char text[96];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d.csv", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return "QM471log-" + (converterName.empty() ? std::string() : converterName + "-") + text;
}

std::string ConverterLine(const std::string& converterName, const std::string& idText) {
  return std::string(kConverterLineStart) + converterName + ", " + IdaText(idText);
}

// Built as one number, so that days compare in order: 24 December 2026 gives 20261224.
int LocalDay(WallTime t) {
  const std::tm local = LocalTime(t);
  return (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
}

LogFile::~LogFile() { Close(); }

bool LogFile::Create(const std::filesystem::path& dir, WallTime start, std::string& why,
                     const std::string& converterName, const std::string& idText) {
  Close();
  const std::string name = LogFileName(start, converterName);
  // Drops the four characters of ".csv", so that a number can go before the extension.
  const std::string stem = name.substr(0, name.size() - 4);
  for (int n = 1;; ++n) {
    path_ = dir / (n == 1 ? name : stem + "-" + std::to_string(n) + ".csv");
    // O_EXCL makes the test for a taken name and the creation one step, even between processes.
    // O_APPEND puts each write at the file's end, so after a cut in WriteAll the next row leaves
    // no gap.
    fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd_ >= 0) break;
    // Only a taken name is worth another try, and after -100 that fails as well.
    if (errno != EEXIST || n >= 100) {
      why = std::strerror(errno);
      return false;
    }
  }
  size_ = 0;
  const std::string header = (converterName.empty() ? std::string() : ConverterLine(converterName, idText) + "\n") +
                             kLogHeader + "\n";
  if (WriteAll(header, why)) return true;
  // A file without its header is no record: none is left.
  ::unlink(path_.c_str());
  Close();
  return false;
}

bool LogFile::Append(const std::string& row, std::string& why) {
  if (fd_ < 0) {
    why = "the file is not open";
    return false;
  }
  return WriteAll(row + "\n", why);
}

bool LogFile::WriteAll(const std::string& text, std::string& why) {
  // One write per row: another reader never sees half a row unless the
  // disk fills in it, and then the part is cut off again at once.
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of nothing is reported as a full disk; retrying it could loop without end.
    if (n <= 0) {
      why = std::strerror(n < 0 ? errno : ENOSPC);
      // With 200 bytes held and 20 of a 60-byte row written, the file goes back to 200 and stays
      // open.
      if (done > 0 && ::ftruncate(fd_, size_) != 0) {
        // Not even cut back: no more rows after a partial one.
        Close();
      }
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // Moved on only once the whole text is in, so that it stays the point to cut back to.
  size_ += static_cast<off_t>(text.size());
  unsynced_ = true;
  return true;
}

bool LogFile::Gone() const {
  struct stat st{};
  // Asks the descriptor, not the path, where another file may stand by now. A renamed file still
  // has a link and does not count as gone.
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
}

void LogFile::Sync() {
  if (fd_ < 0 || !unsynced_) return;
  ::fdatasync(fd_);
  unsynced_ = false;
}

void LogFile::Close() {
  // Makes a repeated call do nothing, as Create and the destructor call this whether or not a file
  // is open. `path_` is kept, so Path still names the last file.
  if (fd_ < 0) return;
  Sync();
  ::close(fd_);
  fd_ = -1;
}
