#pragma once
// What a request asks for, judged before anything is read or worked out
// for it: pure functions of its text, so that the whole of it can be tried
// with any bytes (the fuzz target does).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace http {

// The most query arguments a request may carry: /api/trend takes four.
// More are answered 414 before the server parses them.
inline constexpr std::size_t kMostArguments = 32;
// How many query arguments the request target `uri` carries.
std::size_t ArgumentCount(std::string_view uri);

// What a path names.
enum class Route { kPage, kScript, kStyle, kState, kTrend, kEvents, kMetrics, kRecordList, kRecord, kNothing };
Route RouteOf(std::string_view path);
inline constexpr std::string_view kRecordsPath = "/records/";

// A record file's name as the service makes them, and nothing else: no
// path, no other file of the folder.
bool RecordName(std::string_view name);

// /api/trend's arguments as given (none: not given), checked against what
// the trend can hold before any is used.
struct TrendQuery {
  static constexpr double kMostPoints = 2000;
  double from = 0, to = 0;
  std::size_t points = 0;
  std::string converter;  // empty: the first
  // Empty when taken, else why not (the 400's text).
  std::string Take(const std::optional<std::string>& from, const std::optional<std::string>& to,
                   const std::optional<std::string>& points, const std::optional<std::string>& converter, double now);

 private:
  static bool Number(const std::optional<std::string>& text, double least, double most, double otherwise,
                     double& value);
};

}  // namespace http
