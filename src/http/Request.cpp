/*
 * Judges the text of a request: how many arguments it carries, which route its path names, whether
 * a record's file name is allowed and whether the trend's arguments are numbers in range. It opens
 * no file and keeps nothing but the fields TrendQuery::Take fills, which make a usable query only
 * when Take returns an empty string.
 */
#include "http/Request.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "http/Trend.h"

namespace http {

std::size_t ArgumentCount(std::string_view uri) {
  const auto query = uri.find('?');
  if (query == std::string_view::npos) return 0;
  // Ampersands plus one, without parsing: "?a=1&b=2" gives 2 and a bare "?" gives 1.
  return static_cast<std::size_t>(std::count(uri.begin() + static_cast<std::ptrdiff_t>(query), uri.end(), '&')) + 1;
}

Route RouteOf(std::string_view path) {
  if (path == "/") return Route::kPage;
  if (path == "/app.js") return Route::kScript;
  if (path == "/app.css") return Route::kStyle;
  if (path == "/api/state") return Route::kState;
  if (path == "/api/trend") return Route::kTrend;
  if (path == "/api/events") return Route::kEvents;
  if (path == "/metrics") return Route::kMetrics;
  if (path == kRecordsPath) return Route::kRecordList;
  // The exact match above has to come first, or the list would be taken for a record with an empty
  // name.
  if (path.starts_with(kRecordsPath)) return Route::kRecord;
  return Route::kNothing;
}

bool RecordName(std::string_view name) {
  constexpr std::string_view kStart = "QM471log-", kEnd = ".csv";
  // Strictly longer than both ends together, so at least one character stands between them.
  if (name.size() <= kStart.size() + kEnd.size() || !name.starts_with(kStart) || !name.ends_with(kEnd)) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  }) && name.find("..") == std::string::npos;
}


bool TrendQuery::Number(const std::optional<std::string>& text, double least, double most, double otherwise,
                        double& value) {
  // Absent and empty mean the same, and the default skips the range check.
  if (!text || text->empty()) {
    value = otherwise;
    return true;
  }
  // The whole text a number: a NUL or anything after it is no number.
  char* end = nullptr;
  value = std::strtod(text->c_str(), &end);
  // For "12x" strtod stops before the x, so the end does not match; NaN fails the comparisons.
  return end == text->c_str() + text->size() && value >= least && value <= most;
}

// `to` is settled first because the default for `from` is an hour before it.
std::string TrendQuery::Take(const std::optional<std::string>& fromText, const std::optional<std::string>& toText,
                             const std::optional<std::string>& pointsText, const std::optional<std::string>& which,
                             double now) {
  // Every time within what a trend can number, so that nothing after
  // overflows whatever a client sends.
  if (!Number(toText, Trend::kEarliest, Trend::kLatest, now, to) ||
      !Number(fromText, Trend::kEarliest, Trend::kLatest, std::max(to - Trend::kHour, Trend::kEarliest), from)) {
    return "from and to are seconds since the epoch, from 1970 to 2106.";
  }
  if (!(from < to) || to - from > Trend::kWeek + Trend::kHour) {
    return "from must be before to, and at most a week before it.";
  }
  double n = 0;
  // 2.5 fails the floor test; the bounds also limit the buckets Trend::Between allocates.
  if (!Number(pointsText, 1, kMostPoints, 300, n) || n != std::floor(n)) return "points is a whole number from 1 to 2000.";
  points = static_cast<std::size_t>(n);
  converter = which.value_or("");
  return {};
}

}  // namespace http
