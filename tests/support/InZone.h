#pragma once
// The local time zone set for one test and given back after it, and local
// times built in it.

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

class InZone {
 public:
  explicit InZone(const char* zone) {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~InZone() {
    if (saved_) ::setenv("TZ", saved_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  InZone(const InZone&) = delete;
  InZone& operator=(const InZone&) = delete;

 private:
  std::optional<std::string> saved_;
};

// A rule of its own, so that a test means the same wherever it runs:
// Central European time, with its summer time.
constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

inline std::tm Calendar(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;  // as the zone has it then
  return tm;
}

// Seconds since the epoch of a UTC date and time.
inline long long UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm = Calendar(year, month, day, hour, minute, second);
  return static_cast<long long>(::timegm(&tm));
}

// A local date and time in the zone in force; a time that the change to
// summer time skips lands an hour later.
inline std::chrono::system_clock::time_point LocalTime(int year, int month, int day, int hour, int minute,
                                                       int second, int ms = 0) {
  std::tm tm = Calendar(year, month, day, hour, minute, second);
  return std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(ms);
}
