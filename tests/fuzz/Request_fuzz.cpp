// An HTTP request's target as any bytes, judged as the server judges it:
// the argument count, the route, a record's name, /api/trend's arguments
// decoded as the server decodes them, and the trend read with whatever was
// taken. Never a crash, an overflow or a hang; what is taken is within what
// the trend can hold, and what comes out of it is bounded.
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>

#include "http/Request.h"
#include "http/Trend.h"

namespace {

int Hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// %XX and + as the server unescapes them; NULs and all.
std::string Unescape(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      out += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
      out += static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A trend with something in it: an hour of readings, a week ago's minute.
const http::Trend& Filled() {
  static const http::Trend trend = [] {
    http::Trend t;
    for (double s = 0; s < 3600; s += 0.3) t.Add(1798300020 - s, {s / 1000, 1, 2, 5.12});
    t.Add(1798300020 - 7 * 86400, {0.5, 0.5, 0.5, 0.5});
    return t;
  }();
  return trend;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view target(reinterpret_cast<const char*>(data), size);
  const std::size_t count = http::ArgumentCount(target);
  const auto query = target.find('?');
  const std::string path = Unescape(target.substr(0, query));
  const http::Route route = http::RouteOf(path);
  if (route == http::Route::kRecord) {
    const std::string name = path.substr(http::kRecordsPath.size());
    if (http::RecordName(name) && (name.find('/') != std::string::npos || name.find('\0') != std::string::npos ||
                                   name.find("..") != std::string::npos)) {
      std::abort();  // a path out of the folder taken as a record's name
    }
  }
  if (count > http::kMostArguments || query == std::string_view::npos) return 0;
  std::map<std::string, std::string> args;
  std::string_view rest = target.substr(query + 1);
  while (!rest.empty()) {
    const std::string_view one = rest.substr(0, rest.find('&'));
    rest.remove_prefix(std::min(rest.size(), one.size() + 1));
    const auto equals = one.find('=');
    args.emplace(Unescape(one.substr(0, equals)), equals == std::string_view::npos ? "" : Unescape(one.substr(equals + 1)));
  }
  auto argument = [&args](const char* name) -> std::optional<std::string> {
    const auto found = args.find(name);
    if (found == args.end()) return std::nullopt;
    return found->second;
  };
  http::TrendQuery q;
  if (!q.Take(argument("from"), argument("to"), argument("points"), argument("converter"), 1798300020).empty()) return 0;
  if (!(q.from >= http::Trend::kEarliest && q.to <= http::Trend::kLatest && q.from < q.to && q.points >= 1 &&
        q.points <= http::TrendQuery::kMostPoints)) {
    std::abort();
  }
  const http::Trend::Envelope e = Filled().Between(q.from, q.to, q.points);
  if (e.t.size() > q.points) std::abort();
  for (std::size_t i = 0; i < e.t.size(); ++i) {
    if (!(e.t[i] >= q.from && e.t[i] <= q.to)) std::abort();
    for (std::size_t ch = 0; ch < 4; ++ch) {
      if (!(e.min[ch][i] >= 0 && e.min[ch][i] <= e.max[ch][i] && e.max[ch][i] <= 5.12f)) std::abort();
    }
  }
  return 0;
}
