/*
 * Answers GET and HEAD requests with the live page, the state, trends, metrics and record files,
 * and feeds them from the readings. Requests enter at Answer on libmicrohttpd's threads, pass the
 * login check and go to one sender by path. Readings enter at Take, which edits the private next_,
 * publishes an immutable copy as current_ and then wakes the event streams that NextEvent
 * suspended. Separate mutexes guard the current snapshot, the trends and the streams. Start opens
 * the port and then fills the trends from old records on a further thread; the destructor ends
 * streams, daemon and that thread in this order.
 */
#include "http/HttpServer.h"

#include <arpa/inet.h>
#include <crypt.h>
#include <dirent.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "config/SafeInput.h"
#include "http/Page.h"
#include "plot/Record.h"

namespace http {
namespace {

// Applies to the certificate and the key file separately: 1048576 bytes each.
constexpr std::size_t kMaxPemBytes = 1024 * 1024;
constexpr const char* kRealm = "qm471";
// Answer cuts the record's name out of the path with substr(9), the length of this prefix, so the
// two must change together.
constexpr const char* kRecordsPath = "/records/";

// A record file's name as the service makes them, and nothing else: no
// path, no other file of the folder.
bool RecordName(const std::string& name) {
  constexpr std::string_view kStart = "QM471log-", kEnd = ".csv";
  // At least one character has to stand between start and end: the 13 characters of
  // "QM471log-.csv" are refused, the 14 of "QM471log-1.csv" pass. A slash fails the character test
  // below; ".." needs its own test because single dots are allowed.
  if (name.size() <= kStart.size() + kEnd.size() || !name.starts_with(kStart) || !name.ends_with(kEnd)) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  }) && name.find("..") == std::string::npos;
}

// A record file opened in the folder without following a link, and only a
// regular file (a FIFO would hold the thread); -1 otherwise.
int OpenRecord(const std::filesystem::path& folder, const std::string& name, off_t& size) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  // O_NOFOLLOW covers the file's name only; the folder itself may be a link. O_NONBLOCK makes
  // opening a FIFO return at once, so that the check below can turn it away.
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(dir);
  if (fd < 0) return -1;
  struct stat st{};
  // Tests the open descriptor rather than the name, so the file checked is the file sent even if
  // the folder changes in between.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  // The size at this moment is the length SendRecord announces, so rows appended to a growing
  // record later are not part of this download. It is set on success only.
  size = st.st_size;
  return fd;
}

// Applies the same tests as OpenRecord, so links and special files are not offered. The names are
// sorted because readdir promises no order. A folder that cannot be opened gives an empty list,
// not an error.
std::vector<std::string> RecordNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat st{};
    if (RecordName(name) && ::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      names.push_back(name);
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Makes text fit for element content and double-quoted attributes; a single quote stays as it is,
// so the result does not belong in a single-quoted one. Text that is already escaped is escaped
// again: "&lt;" becomes "&amp;lt;".
std::string HtmlText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') out += "&amp;";
    else if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '"') out += "&quot;";
    else out += c;
  }
  return out;
}

// The headers every answer carries: its own scripts only, nothing framed,
// nothing sniffed, nothing cached.
void Secure(MHD_Response* response, const char* type) {
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  // With 'self' as the only source, browsers ignore inline scripts and style elements. Script and
  // style therefore have their own paths, /app.js and /app.css, and the page's fetches and event
  // stream must stay on this server.
  MHD_add_response_header(response, "Content-Security-Policy",
                          "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                          "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "X-Frame-Options", "DENY");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
}

MHD_Result Send(MHD_Connection* connection, unsigned status, const std::string& body, const char* type) {
  // The library has to copy the body: callers pass temporaries, such as the result of StateJson,
  // which are gone before the answer has been sent.
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  Secure(response, type);
  if (status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  // Gives up this function's reference only; a queued response is kept by the connection until it
  // has been sent.
  MHD_destroy_response(response);
  return queued;
}

MHD_Result SendText(MHD_Connection* connection, unsigned status, const std::string& text) {
  return Send(connection, status, text + "\n", "text/plain; charset=utf-8");
}

// The name and password of the request checked against users_file's
// hashes by the system's crypt library; true when no login is asked for.
bool LoggedIn(MHD_Connection* connection, const HttpSetting& setting) {
  if (setting.users.empty()) return true;
  char* password = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  char* name = MHD_basic_auth_get_username_password(connection, &password);
#pragma GCC diagnostic pop
  bool right = false;
  if (name != nullptr && password != nullptr) {
    for (const auto& [user, hash] : setting.users) {
      if (user != name) continue;
      crypt_data data{};
      // The stored hash doubles as the setting: crypt_r reads the method and salt from it, so the
      // right password reproduces the whole string. Failure shows as null or as a string starting
      // with '*', and both count as a wrong password.
      const char* made = ::crypt_r(password, hash.c_str(), &data);
      // A hash of the same length compared in full, whatever differs.
      right = made != nullptr && made[0] != '*' && std::strlen(made) == hash.size();
      if (right) {
        // Collects the differing bits of all bytes without stopping early: equal bytes add 0,
        // while 'a' against 'b' adds 3, which no later byte can clear.
        unsigned char differs = 0;
        for (std::size_t i = 0; i < hash.size(); ++i) differs |= static_cast<unsigned char>(made[i] ^ hash[i]);
        right = differs == 0;
      }
      // The work area is derived from the password. explicit_bzero is used because a plain memset
      // of memory about to go out of scope may be optimised away.
      explicit_bzero(&data, sizeof data);
    }
  }
  if (password != nullptr) {
    explicit_bzero(password, std::strlen(password));
    MHD_free(password);
  }
  if (name != nullptr) MHD_free(name);
  return right;
}

// The library's call supplies the 401 status and the header naming the realm, which makes a
// browser prompt for the login; that is why this does not go through Send.
MHD_Result AskForLogin(MHD_Connection* connection) {
  const std::string body = "A name and a password are needed.\n";
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  Secure(response, "text/plain; charset=utf-8");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  const MHD_Result queued = MHD_queue_basic_auth_fail_response(connection, kRealm, response);
#pragma GCC diagnostic pop
  MHD_destroy_response(response);
  return queued;
}

MHD_Result SendRecord(MHD_Connection* connection, const std::filesystem::path& folder, const std::string& name) {
  off_t size = 0;
  // A name that fails RecordName never reaches the file system, and gets the same 404 as a missing
  // file or a link.
  const int fd = RecordName(name) ? OpenRecord(folder, name, size) : -1;
  if (fd < 0) return SendText(connection, MHD_HTTP_NOT_FOUND, "No such record file.");
  MHD_Response* response = MHD_create_response_from_fd(static_cast<size_t>(size), fd);  // takes the descriptor
  // Without a response nothing has taken over the descriptor, so it is closed here.
  if (response == nullptr) {
    ::close(fd);
    return MHD_NO;
  }
  Secure(response, "text/csv; charset=utf-8");
  // The name can stand between the quotes unescaped because RecordName admits only letters,
  // digits, '-', '_' and '.'.
  MHD_add_response_header(response, "Content-Disposition", ("attachment; filename=\"" + name + "\"").c_str());
  const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return queued;
}

std::string RecordList(const std::filesystem::path& folder) {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>QM471 records</title><link rel=\"stylesheet\" href=\"/app.css\"></head>\n<body><main>"
      "<h1>QM471 records</h1><p><a href=\"/\">The readings</a></p><ul>\n";
  for (const std::string& name : RecordNames(folder)) {
    page += "<li><a href=\"" + std::string(kRecordsPath) + HtmlText(name) + "\">" + HtmlText(name) + "</a></li>\n";
  }
  return page + "</ul></main></body></html>\n";
}

// A query argument as a finite number, or `otherwise` when it is not
// given; false for one that is not a number.
bool Argument(MHD_Connection* connection, const char* name, double otherwise, double& value) {
  const char* text = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, name);
  if (text == nullptr || *text == '\0') {
    value = otherwise;
    return true;
  }
  char* end = nullptr;
  value = std::strtod(text, &end);
  // The number must reach the end of the text, so "12x" is refused. strtod also accepts "inf" and
  // "nan", and turns an overflow into infinity; isfinite refuses these.
  return *end == '\0' && std::isfinite(value);
}

// /api/trend?converter=&from=&to=&points=: the envelope of a converter's
// values (its channels' units) between two times in seconds since the
// epoch, the last hour by default, at most a week and 2000 points.
MHD_Result SendTrend(MHD_Connection* connection, const HttpServer& server) {
  constexpr double kMostPoints = 2000;
  const double now = EpochSeconds(std::chrono::system_clock::now());
  double to = 0, from = 0, points = 0;
  // `to` is read first because the default of `from` is an hour before it. The span may exceed a
  // week by an hour before it is refused. !(from < to) refuses equal times too, and the floor test
  // a count such as 2.5, so the later cast to size_t is exact.
  if (!Argument(connection, "to", now, to) || !Argument(connection, "from", to - Trend::kHour, from) ||
      !Argument(connection, "points", 300, points) || !(from < to) || to - from > Trend::kWeek + Trend::kHour ||
      points < 1 || points > kMostPoints || points != std::floor(points)) {
    return SendText(connection, MHD_HTTP_BAD_REQUEST,
                    "from and to are seconds since the epoch, from before to and at most a week apart; points is 1 "
                    "to 2000.");
  }
  const char* converter = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "converter");
  const std::string which = converter == nullptr ? "" : converter;
  const auto envelope = server.TrendOf(which, from, to, static_cast<std::size_t>(points));
  if (!envelope) return SendText(connection, MHD_HTTP_NOT_FOUND, "No converter by that ID or name.");
  return Send(connection, MHD_HTTP_OK, TrendJson(from, to, *envelope), "application/json");
}

// /api/events: server-sent events, the state at each reading.
MHD_Result SendEvents(MHD_Connection* connection, HttpServer& server) {
  struct Context {
    HttpServer* server;
    HttpServer::Stream stream;
  };
  // The stream starts with 13 bytes already pending, which tell the browser to reconnect after
  // 2000 ms. The response owns the context and deletes it through the last callback when it is
  // destroyed.
  auto* context = new Context{&server, {connection, 0, "retry: 2000\n\n", 0}};
  MHD_Response* response = MHD_create_response_from_callback(
      MHD_SIZE_UNKNOWN, 4096,
      [](void* cls, uint64_t, char* buffer, size_t most) -> ssize_t {
        auto* c = static_cast<Context*>(cls);
        HttpServer::Stream& s = c->stream;
        // The next event is asked for only when the last has gone out whole. With room for 4096
        // bytes, 10000 pending go as 4096, 4096 and 1808. Returning 0 means nothing for now, and
        // relies on NextEvent having suspended the connection; otherwise the library would keep
        // calling.
        if (s.at == s.pending.size()) {
          bool ended = false;
          if (!c->server->NextEvent(s, ended)) return ended ? MHD_CONTENT_READER_END_OF_STREAM : 0;
        }
        const std::size_t n = std::min(most, s.pending.size() - s.at);
        std::memcpy(buffer, s.pending.data() + s.at, n);
        s.at += n;
        return static_cast<ssize_t>(n);
      },
      context, [](void* cls) { delete static_cast<Context*>(cls); });
  // No response exists to run the deleting callback, so the context is deleted by hand.
  if (response == nullptr) {
    delete context;
    return MHD_NO;
  }
  Secure(response, "text/event-stream; charset=utf-8");
  const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return queued;
}

// Answered from the headers alone, in the first call: nothing here takes a
// body, which is never read.
MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t*, void**) {
  auto& server = *static_cast<HttpServer*>(cls);
  const std::string path = url;
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
    return SendText(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD: nothing here can be changed.");
  }
  // Stands before all the paths, so that a new one added below is covered by the login as well.
  if (!LoggedIn(connection, server.Setting())) return AskForLogin(connection);
  if (path == "/") return Send(connection, MHD_HTTP_OK, PageHtml(), "text/html; charset=utf-8");
  if (path == "/app.js") return Send(connection, MHD_HTTP_OK, PageScript(), "text/javascript; charset=utf-8");
  if (path == "/app.css") return Send(connection, MHD_HTTP_OK, PageStyle(), "text/css; charset=utf-8");
  if (path == "/api/state") {
    return Send(connection, MHD_HTTP_OK, StateJson(*server.Current()), "application/json");
  }
  if (path == "/api/trend") return SendTrend(connection, server);
  if (path == "/api/events") return SendEvents(connection, server);
  if (path == "/metrics") {
    return Send(connection, MHD_HTTP_OK, Metrics(*server.Current()), "text/plain; version=0.0.4; charset=utf-8");
  }
  // The bare folder path has to be matched before the prefix test below, which would take it for a
  // record with an empty name and answer 404.
  if (path == kRecordsPath) return Send(connection, MHD_HTTP_OK, RecordList(server.Records()), "text/html; charset=utf-8");
  if (path.starts_with(kRecordsPath)) return SendRecord(connection, server.Records(), path.substr(9));
  return SendText(connection, MHD_HTTP_NOT_FOUND, "Nothing here by that name.");
}

}  // namespace

// Publishes a first snapshot, so Current never returns null, and gives each converter its trend,
// so TrendOf can use at(). Both must be done before Start lets requests in.
HttpServer::HttpServer(HttpSetting setting, std::vector<ServedConverter> converters, std::filesystem::path records,
                       std::string version)
    : setting_(std::move(setting)), records_(std::move(records)) {
  next_.converters = std::move(converters);
  next_.version = std::move(version);
  current_ = std::make_shared<const Snapshot>(next_);
  for (const ServedConverter& c : next_.converters) trends_[c.id];
}

HttpServer::~HttpServer() {
  {
    // The streams end: none may stay suspended when the server stops.
    std::lock_guard lock(eventsMutex_);
    // Set under the same lock as the wake-up: from here on NextEvent ends a stream instead of
    // suspending it, so none joins waiting_ after it is cleared.
    stopping_ = true;
    for (MHD_Connection* connection : waiting_) MHD_resume_connection(connection);
    waiting_.clear();
  }
  // Stopped before the members go, since the answering threads use them, and before the key is
  // wiped, since the daemon was given a pointer to it.
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
  stopSeeding_ = true;
  if (seeding_.joinable()) seeding_.join();
  explicit_bzero(key_.data(), key_.size());
}

bool HttpServer::Start(std::string& why) {
  sockaddr_storage address{};
  const bool six = setting_.address.find(':') != std::string::npos;
  if (six) {
    auto* a = reinterpret_cast<sockaddr_in6*>(&address);
    a->sin6_family = AF_INET6;
    a->sin6_port = htons(static_cast<uint16_t>(setting_.port));
    ::inet_pton(AF_INET6, setting_.address.c_str(), &a->sin6_addr);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&address);
    a->sin_family = AF_INET;
    a->sin_port = htons(static_cast<uint16_t>(setting_.port));
    ::inet_pton(AF_INET, setting_.address.c_str(), &a->sin_addr);
  }
  // NextEvent depends on the suspend and resume flag. The pool set below has two threads, so two
  // requests can be answered at the same time and whatever they share needs its lock.
  unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | (six ? MHD_USE_IPv6 : 0);
  const bool tls = !setting_.certFile.empty();
  if (tls) {
    std::string wrong;
    if (!ReadSmallFile(setting_.certFile, kMaxPemBytes, cert_, wrong) ||
        !ReadSmallFile(setting_.keyFile, kMaxPemBytes, key_, wrong)) {
      why = "the HTTP server's certificate or key cannot be read (" + wrong + ")";
      return false;
    }
    flags |= MHD_USE_TLS;
  }
  const std::string where = (six ? "[" + setting_.address + "]" : setting_.address) + ":" + std::to_string(setting_.port);
  // Without TLS the options end before the certificate's.
  daemon_ = MHD_start_daemon(
      flags, static_cast<uint16_t>(setting_.port), nullptr, nullptr, &Answer, this, MHD_OPTION_SOCK_ADDR, &address,
      MHD_OPTION_THREAD_POOL_SIZE, 2u, MHD_OPTION_CONNECTION_LIMIT, kMaxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      kMaxConnectionsPerAddress, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      kMaxRequestBytes, tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, cert_.c_str(), MHD_OPTION_HTTPS_MEM_KEY,
      key_.c_str(), MHD_OPTION_END);
  if (daemon_ == nullptr) {
    why = "the HTTP server cannot listen on " + where + (tls ? " with its certificate and key" : "") +
          " (the address is not this machine's, the port is taken, or the key does not fit the certificate)";
    return false;
  }
  // The last week of the records, while the server already answers. A
  // file a day: one begun more than eight days ago holds nothing of it.
  seeding_ = std::thread([this, converters = next_.converters] {
    const auto now = std::chrono::system_clock::now();
    const double since = EpochSeconds(now) - Trend::kWeek;
    // Eight days are the week plus the day a file may cover: one begun seven and a half days ago
    // can still hold rows of the last week, one begun nine days ago cannot.
    const std::time_t cut = std::chrono::system_clock::to_time_t(now - std::chrono::hours(8 * 24));
    std::tm local{};
    ::localtime_r(&cut, &local);
    char cutoff[32];
    std::strftime(cutoff, sizeof cutoff, "%Y%m%d-%H%M%S", &local);
    for (const ServedConverter& c : converters) {
      for (const std::filesystem::path& file : plot::RecordFiles(records_, c.name)) {
        if (stopSeeding_) return;
        const auto name = plot::ParseRecordName(file.filename().string());
        // The cutoff is written year first with fixed widths, so comparing as text compares by
        // time. A file whose name does not parse is not skipped but read, and the row test below
        // sorts it out.
        if (name && name->stamp < cutoff) continue;
        plot::Series series;
        plot::ReadRecord(file, series);
        for (std::size_t i = 0; i < series.t.size(); ++i) {
          if (series.t[i] < since) continue;
          std::array<double, 4> values{};
          for (std::size_t ch = 0; ch < 4; ++ch) values[ch] = series.volts[ch][i] * c.channels[ch].scale;
          // Locked for one row at a time and not during the file reading, so Take and TrendOf get
          // their turn while a long record is loaded.
          std::lock_guard lock(trendMutex_);
          trends_[c.id].Add(series.t[i], values);
        }
      }
    }
  });
  return true;
}

std::optional<Trend::Envelope> HttpServer::TrendOf(const std::string& converter, double from, double to,
                                                   std::size_t points) const {
  const auto snapshot = Current();
  for (const ServedConverter& c : snapshot->converters) {
    // An empty `converter` picks the first one served. The snapshot held above keeps the list
    // alive even if Take publishes another meanwhile.
    if (converter == c.id || converter == c.name || (converter.empty() && &c == &snapshot->converters.front())) {
      std::lock_guard lock(trendMutex_);
      return trends_.at(c.id).Between(from, to, points);
    }
  }
  return std::nullopt;
}

bool HttpServer::NextEvent(Stream& stream, bool& ended) {
  std::lock_guard lock(eventsMutex_);
  ended = stopping_;
  if (stopping_) return false;
  // The test and the suspension share one lock with Take's count and wake-up, so no reading can
  // slip between them and leave the stream asleep.
  if (stream.sent == readings_) {
    waiting_.push_back(stream.connection);
    MHD_suspend_connection(stream.connection);
    return false;
  }
  // Jumps to the newest count: a slow client that had reading 5 when the count is 9 gets one event
  // with the current state, not four. The state must be a single line, as a line break ends an
  // event's data field.
  stream.sent = readings_;
  stream.pending = "data: " + StateJson(*Current()) + "\n\n";
  stream.at = 0;
  return true;
}

// The lock covers only the copying of the pointer; the snapshot never changes, so callers render
// it without a lock.
std::shared_ptr<const Snapshot> HttpServer::Current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

// Edits next_ without a lock, so it must be called from one thread only. A reading that is not
// intact replaces `last` and counts as a fault by its reason, but leaves lastIntact and the trend
// alone.
void HttpServer::Take(const Reading& reading) {
  for (ServedConverter& c : next_.converters) {
    if (c.id != reading.converter) continue;
    c.last = reading;
    if (reading.intact) {
      c.lastIntact = reading;
      ++c.intact;
      std::array<double, 4> values{};
      for (std::size_t ch = 0; ch < 4; ++ch) values[ch] = reading.volts[ch] * c.channels[ch].scale;
      std::lock_guard lock(trendMutex_);
      trends_[c.id].Add(EpochSeconds(reading.wall), values);
    } else {
      ++c.faults[FaultReason(reading)];
    }
  }
  // The copy is made before the lock is taken, so answering threads wait only for a pointer to be
  // swapped.
  auto fresh = std::make_shared<const Snapshot>(next_);
  {
    std::lock_guard lock(mutex_);
    current_ = std::move(fresh);
  }
  // Comes after the swap, so a woken stream finds the new state. mutex_ is already released here:
  // NextEvent takes it while holding eventsMutex_, and holding both in the opposite order could
  // deadlock.
  std::lock_guard lock(eventsMutex_);
  ++readings_;
  for (MHD_Connection* connection : waiting_) MHD_resume_connection(connection);
  waiting_.clear();
}

}  // namespace http
