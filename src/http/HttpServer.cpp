/*
 * Answers GET and HEAD requests over HTTP or HTTPS with the page, the state, trends, events,
 * metrics and record files. A request passes Arrived, then Answer, which may suspend it for a
 * login check and is called again with the same RequestState, and lastly Ended. The service's
 * thread changes next_ and publishes copies of it, so the answering threads read an immutable
 * snapshot. Trends and event streams are shared between threads under mutexes of their own. Start
 * must succeed before anything is served, and the destructor wakes every suspended connection
 * before it stops the daemon.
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
#include "http/Logins.h"
#include "http/Page.h"
#include "http/Request.h"
#include "plot/Record.h"

namespace http {
namespace {

// The limit holds for the certificate and the key separately: 1,048,576 bytes each.
constexpr std::size_t kMaxPemBytes = 1024 * 1024;
// Sent with the login challenge; browsers remember a name and password by server and realm.
constexpr const char* kRealm = "qm471";

// A record file opened in the folder without following a link, and only a
// regular file (a FIFO would hold the thread); -1 otherwise.
int OpenRecord(const std::filesystem::path& folder, const std::string& name, off_t& size) {
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  // O_NOFOLLOW refuses a link as the last part of the path. O_NONBLOCK lets the open of a FIFO
  // return at once, so that the check below can turn it away.
  const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  ::close(dir);
  if (fd < 0) return -1;
  struct stat st{};
  // The check is made on the open descriptor, not on the name, so the file examined is the one
  // that is sent even if the name is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  // The size at this moment becomes the length of the answer; lines appended later are not part of
  // it.
  size = st.st_size;
  return fd;
}

std::vector<std::string> RecordNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  // A folder that cannot be opened gives an empty list, not an error.
  if (dir == nullptr) return names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    struct stat st{};
    // Links are left out here as in OpenRecord, so the list does not offer a file that would then
    // be refused.
    if (RecordName(name) && ::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(st.st_mode)) {
      names.push_back(name);
    }
  }
  ::closedir(dir);
  // readdir returns entries in no particular order.
  std::sort(names.begin(), names.end());
  return names;
}

// Each character is looked at once, so the ampersand of an inserted entity is not escaped again.
// Apostrophes pass unchanged: the result fits element text and attributes in double quotes, not
// attributes in single quotes.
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
  // What has no directive of its own falls back to 'none'. Inline scripts and styles are blocked
  // as well, so the page must load both from this server's own paths.
  MHD_add_response_header(response, "Content-Security-Policy",
                          "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
                          "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "X-Frame-Options", "DENY");
  MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
}

MHD_Result Send(MHD_Connection* connection, unsigned status, const std::string& body, const char* type) {
  // The library copies the body, so callers may pass a temporary string.
  MHD_Response* response =
      MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
  if (response == nullptr) return MHD_NO;
  Secure(response, type);
  // HTTP requires a 405 answer to name the methods that are allowed.
  if (status == MHD_HTTP_METHOD_NOT_ALLOWED) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
  const MHD_Result queued = MHD_queue_response(connection, status, response);
  // This gives up only our own reference; a queued response lives on until the library has sent
  // it.
  MHD_destroy_response(response);
  return queued;
}

MHD_Result SendText(MHD_Connection* connection, unsigned status, const std::string& text) {
  return Send(connection, status, text + "\n", "text/plain; charset=utf-8");
}

// The name and password a request gives; false when it gives none.
bool Credentials(MHD_Connection* connection, std::string& name, std::string& password) {
  char* pass = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  char* user = MHD_basic_auth_get_username_password(connection, &pass);
#pragma GCC diagnostic pop
  // The library may return a name without a password, so both are tested here and each is freed on
  // its own below.
  const bool given = user != nullptr && pass != nullptr;
  if (given) {
    name = user;
    password = pass;
  }
  if (pass != nullptr) {
    // Wiped before it is freed, so that the password does not linger in the heap.
    explicit_bzero(pass, std::strlen(pass));
    MHD_free(pass);
  }
  if (user != nullptr) MHD_free(user);
  return given;
}

// The client's address, the key of how many logins it may have waiting.
std::string ClientAddress(MHD_Connection* connection) {
  const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
  // Clients whose address is unknown all share the empty key.
  if (info == nullptr || info->client_addr == nullptr) return {};
  char text[INET6_ADDRSTRLEN] = "";
  const sockaddr* a = info->client_addr;
  if (a->sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a)->sin_addr, text, sizeof text);
  } else if (a->sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(a)->sin6_addr, text, sizeof text);
  }
  return text;
}

// Builds its own response instead of using Send, because the library's call has to add the
// challenge header and the 401 status to it.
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
  // The name is checked before the file system is touched. A bad name, a missing file, a link and
  // a non-regular file all get the same 404.
  const int fd = RecordName(name) ? OpenRecord(folder, name, size) : -1;
  if (fd < 0) return SendText(connection, MHD_HTTP_NOT_FOUND, "No such record file.");
  MHD_Response* response = MHD_create_response_from_fd(static_cast<size_t>(size), fd);  // takes the descriptor
  // Without a response nobody has taken over the descriptor, so it is closed here; otherwise the
  // response closes it when it is destroyed.
  if (response == nullptr) {
    ::close(fd);
    return MHD_NO;
  }
  Secure(response, "text/csv; charset=utf-8");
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

// A query argument's text, NULs and all; false when it is not given.
bool ArgumentText(MHD_Connection* connection, const char* name, std::string& text) {
  const char* value = nullptr;
  std::size_t size = 0;
  // An argument written without an equals sign has a null value and counts as not given, while one
  // with nothing after the sign is given and empty.
  if (MHD_lookup_connection_value_n(connection, MHD_GET_ARGUMENT_KIND, name, std::strlen(name), &value, &size) !=
          MHD_YES ||
      value == nullptr) {
    return false;
  }
  text.assign(value, size);
  return true;
}

// /api/trend?converter=&from=&to=&points=: the envelope of a converter's
// values (its channels' units) between two times in seconds since the
// epoch, the last hour by default, at most a week and 2000 points.
MHD_Result SendTrend(MHD_Connection* connection, const HttpServer& server) {
  // nullopt keeps an argument that is absent apart from one that is empty; TrendQuery gets to see
  // the difference.
  auto argument = [connection](const char* name) -> std::optional<std::string> {
    std::string text;
    if (!ArgumentText(connection, name, text)) return std::nullopt;
    return text;
  };
  TrendQuery query;
  // Take fills the query and returns what is wrong with it, or an empty text when it can be used.
  const std::string wrong = query.Take(argument("from"), argument("to"), argument("points"), argument("converter"),
                                       EpochSeconds(std::chrono::system_clock::now()));
  if (!wrong.empty()) return SendText(connection, MHD_HTTP_BAD_REQUEST, wrong);
  const auto envelope = server.TrendOf(query.converter, query.from, query.to, query.points);
  if (!envelope) return SendText(connection, MHD_HTTP_NOT_FOUND, "No converter by that ID or name.");
  return Send(connection, MHD_HTTP_OK, TrendJson(query.from, query.to, *envelope), "application/json");
}

// /api/events: server-sent events, the state at each reading.
MHD_Result SendEvents(MHD_Connection* connection, HttpServer& server) {
  struct Context {
    HttpServer* server;
    HttpServer::Stream stream;
  };
  // The stream starts with the line that tells the browser to reconnect after 2000 ms. As `sent`
  // is 0, a client that joins after five readings gets the state at once, while one that joins
  // before the first reading waits for it.
  auto* context = new Context{&server, {connection, 0, "retry: 2000\n\n", 0}};
  MHD_Response* response = MHD_create_response_from_callback(
      MHD_SIZE_UNKNOWN, 4096,
      [](void* cls, uint64_t, char* buffer, size_t most) -> ssize_t {
        auto* c = static_cast<Context*>(cls);
        HttpServer::Stream& s = c->stream;
        // A new event is fetched only when the last one has gone out whole. An event of 10,000
        // bytes with room for 4096 at a time leaves in pieces of 4096, 4096 and 1808.
        if (s.at == s.pending.size()) {
          bool ended = false;
          // Returning 0 is right only because NextEvent has suspended the connection; otherwise
          // the library would call again and again without a pause.
          if (!c->server->NextEvent(s, ended)) return ended ? MHD_CONTENT_READER_END_OF_STREAM : 0;
        }
        const std::size_t n = std::min(most, s.pending.size() - s.at);
        std::memcpy(buffer, s.pending.data() + s.at, n);
        s.at += n;
        return static_cast<ssize_t>(n);
      },
      context, [](void* cls) { delete static_cast<Context*>(cls); });
  // The free callback belongs to the response, so it does not run when none was made. Once there
  // is one, it alone deletes the context, even if queueing fails.
  if (response == nullptr) {
    delete context;
    return MHD_NO;
  }
  Secure(response, "text/event-stream; charset=utf-8");
  const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
  MHD_destroy_response(response);
  return queued;
}

// One request's own: what the server learnt of it before and while its
// login was checked. Made when its target arrives, gone when it ends.
struct RequestState {
  bool tooManyArguments = false;
  // A request goes from kUnasked to kWaiting and then to one of the three outcomes; a check that
  // is refused puts it back to kUnasked.
  enum class Login { kUnasked, kWaiting, kRight, kWrong, kStopped };
  // Atomic because the verdict may be stored by another thread than the one that answers.
  std::atomic<Login> login{Login::kUnasked};
};

// Before the server parses the query: one with more arguments than any
// answer takes is cut to none here and answered 414, rather than running
// the connection's memory out on their parsing (which drops it unanswered).
void* Arrived(void*, const char* uri, MHD_Connection*) {
  // The returned pointer is what Answer and Ended receive as their context.
  auto* state = new RequestState;
  if (ArgumentCount(uri) > kMostArguments) {
    state->tooManyArguments = true;
    // The query is the server's buffer (a const pointer only in name);
    // what follows the '?' ends at once, so nothing is parsed.
    if (char* query = const_cast<char*>(std::strchr(uri, '?')); query != nullptr) query[1] = '\0';
  }
  return state;
}

void Ended(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
  delete static_cast<RequestState*>(*context);
  *context = nullptr;
}

// The login of a request asked for by users_file: MHD_YES with `right` once
// known; else what was answered (the connection is suspended while its
// hash is checked off these threads).
std::optional<MHD_Result> Login(MHD_Connection* connection, HttpServer& server, RequestState& state) {
  using Login = RequestState::Login;
  // Answer runs more than once for a request, so the state decides where to go on. An empty result
  // lets Answer continue to the route; any other is what Answer has to return.
  switch (state.login.load()) {
    case Login::kRight: return std::nullopt;
    case Login::kWrong: return AskForLogin(connection);
    case Login::kStopped: return SendText(connection, MHD_HTTP_SERVICE_UNAVAILABLE, "The service is stopping.");
    case Login::kWaiting: return MHD_YES;  // resumed by the check alone
    case Login::kUnasked: break;
  }
  std::string name, password;
  if (!Credentials(connection, name, password)) return AskForLogin(connection);
  // Wipes the password on every way out of this function. It is declared after the password, so it
  // is destroyed first, while the string still exists.
  struct Forget {
    std::string& secret;
    ~Forget() { explicit_bzero(secret.data(), secret.size()); }
  } forget{password};
  // A pair already known passes without suspending the connection.
  if (server.Checks().Known(name, password)) return std::nullopt;
  // Set before the check is queued: the verdict may arrive before Check returns, and a later store
  // would overwrite it.
  state.login = Login::kWaiting;
  const bool queued = server.Checks().Check(
      name, password, ClientAddress(connection), [connection] { MHD_suspend_connection(connection); },
      [connection, &state](Logins::Verdict verdict) {
        // The verdict is stored before the resume, since Answer may read it on another thread
        // immediately. After the resume the request can end and Ended delete `state`, so nothing
        // here may use it from then on.
        state.login = verdict == Logins::Verdict::kRight  ? Login::kRight
                      : verdict == Logins::Verdict::kWrong ? Login::kWrong
                                                           : Login::kStopped;
        MHD_resume_connection(connection);
      });
  if (queued) return MHD_YES;
  // No verdict will come for a refused check, so the state must not stay at kWaiting.
  state.login = Login::kUnasked;
  return SendText(connection, MHD_HTTP_TOO_MANY_REQUESTS,
                  "Too many logins at once from this address: try again in a moment.");
}

// Answered from the headers alone: nothing here takes a body, which is
// never read.
MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char*, size_t*, void** context) {
  auto& server = *static_cast<HttpServer*>(cls);
  auto& state = *static_cast<RequestState*>(*context);
  const std::string path = url;
  // For HEAD the library sends the headers and leaves the body out, so the routes below need not
  // tell the two apart.
  if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 && std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
    return SendText(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "Only GET and HEAD: nothing here can be changed.");
  }
  if (state.tooManyArguments) {
    return SendText(connection, MHD_HTTP_URI_TOO_LONG,
                    "At most " + std::to_string(kMostArguments) + " query arguments: nothing here takes more.");
  }
  // Logins exist only when users are configured; without this test Checks() would dereference a
  // null pointer. The login comes before the route, so even an unknown path asks for one.
  if (!server.Setting().users.empty()) {
    if (const auto answered = Login(connection, server, state)) return *answered;
  }
  switch (RouteOf(path)) {
    case Route::kPage: return Send(connection, MHD_HTTP_OK, PageHtml(), "text/html; charset=utf-8");
    case Route::kScript: return Send(connection, MHD_HTTP_OK, PageScript(), "text/javascript; charset=utf-8");
    case Route::kStyle: return Send(connection, MHD_HTTP_OK, PageStyle(), "text/css; charset=utf-8");
    // The shared pointer lives until Send returns, so this snapshot stays whole even if a new one
    // is published while it is rendered.
    case Route::kState: return Send(connection, MHD_HTTP_OK, StateJson(*server.Current()), "application/json");
    case Route::kTrend: return SendTrend(connection, server);
    case Route::kEvents: return SendEvents(connection, server);
    case Route::kMetrics:
      return Send(connection, MHD_HTTP_OK, Metrics(*server.Current()), "text/plain; version=0.0.4; charset=utf-8");
    case Route::kRecordList:
      return Send(connection, MHD_HTTP_OK, RecordList(server.Records()), "text/html; charset=utf-8");
    case Route::kRecord:
      return SendRecord(connection, server.Records(), path.substr(kRecordsPath.size()));
    case Route::kNothing: break;
  }
  return SendText(connection, MHD_HTTP_NOT_FOUND, "Nothing here by that name.");
}

}  // namespace

HttpServer::HttpServer(HttpSetting setting, const std::vector<ConverterDescription>& converters,
                       std::filesystem::path records, std::string version)
    : setting_(std::move(setting)), records_(std::move(records)), trends_(converters.size()) {
  // The position in this list is the converter's place, which also indexes trends_ and is what a
  // Reading carries; the order must not change.
  for (const ConverterDescription& c : converters) next_.converters.push_back({c, std::nullopt, std::nullopt});
  next_.version = std::move(version);
  // Published here already, so that Current() is not null before the first reading.
  current_ = std::make_shared<const Snapshot>(next_);
  if (!setting_.users.empty()) logins_ = std::make_unique<Logins>(setting_.users);
}

HttpServer::~HttpServer() {
  {
    // The streams end: none may stay suspended when the server stops.
    std::lock_guard lock(eventsMutex_);
    // Set under the lock NextEvent takes, so no stream can suspend itself after the loop below has
    // woken the waiting ones.
    stopping_ = true;
    for (MHD_Connection* connection : waiting_) MHD_resume_connection(connection);
    waiting_.clear();
  }
  // So do the logins being checked: the stop waits for no hash.
  if (logins_) logins_->Stop();
  // The library must not be stopped while connections are suspended, hence the two steps before
  // this one.
  if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
  // The thread looks at this flag before each file, so the join waits for at most the file being
  // read. It has to end before the members it uses are destroyed.
  stopSeeding_ = true;
  if (seeding_.joinable()) seeding_.join();
  // Wiped only now, because the daemon was given a pointer into this string.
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
  // An IPv6 address takes IPv4 as well where it can ([::] is every
  // network, both families).
  unsigned flags = MHD_USE_AUTO_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | (six ? MHD_USE_DUAL_STACK : 0);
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
  // The brackets keep the port apart from the address: ::1 with port 8080 reads [::1]:8080.
  const std::string where = (six ? "[" + setting_.address + "]" : setting_.address) + ":" + std::to_string(setting_.port);
  // Without TLS the options end before the certificate's.
  daemon_ = MHD_start_daemon(
      flags, static_cast<uint16_t>(setting_.port), nullptr, nullptr, &Answer, this, MHD_OPTION_SOCK_ADDR, &address,
      MHD_OPTION_URI_LOG_CALLBACK, &Arrived, nullptr, MHD_OPTION_NOTIFY_COMPLETED, &Ended, nullptr,
      MHD_OPTION_THREAD_POOL_SIZE, 2u, MHD_OPTION_CONNECTION_LIMIT, kMaxConnections, MHD_OPTION_PER_IP_CONNECTION_LIMIT,
      kMaxConnectionsPerAddress, MHD_OPTION_CONNECTION_TIMEOUT, kIdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      kMaxRequestBytes, tls ? MHD_OPTION_HTTPS_MEM_CERT : MHD_OPTION_END, cert_.c_str(), MHD_OPTION_HTTPS_MEM_KEY,
      key_.c_str(), MHD_OPTION_END);
  // No seeding thread has been started yet, so the destructor finds nothing to join after a
  // failure.
  if (daemon_ == nullptr) {
    why = "the HTTP server cannot listen on " + where + (tls ? " with its certificate and key" : "") +
          (tls ? " (the address is not this machine's, the port is taken, or the key does not fit the certificate)"
               : " (the address is not this machine's, or the port is taken)");
    return false;
  }
  // The last week of the records, while the server already answers. A
  // file a day: one begun more than eight days ago holds nothing of it.
  seeding_ = std::thread([this, converters = next_.converters] {
    const auto now = std::chrono::system_clock::now();
    const double since = EpochSeconds(now) - Trend::kWeek;
    const std::time_t cut = std::chrono::system_clock::to_time_t(now - std::chrono::hours(8 * 24));
    std::tm local{};
    ::localtime_r(&cut, &local);
    char cutoff[32];
    // Fixed width with the largest unit first, so comparing two stamps as text compares them in
    // time.
    std::strftime(cutoff, sizeof cutoff, "%Y%m%d-%H%M%S", &local);
    for (std::size_t place = 0; place < converters.size(); ++place) {
      // The first's files are QM471log-… whether a section names it or not.
      for (const std::filesystem::path& file : plot::RecordFiles(records_, place == 0 ? "" : converters[place].name)) {
        if (stopSeeding_) return;
        const auto name = plot::ParseRecordName(file.filename().string());
        // A file whose name gives no stamp is still read; the test on each row below drops what is
        // too old.
        if (name && name->stamp < cutoff) continue;
        plot::Series series;
        plot::ReadRecord(file, series);
        for (std::size_t i = 0; i < series.t.size(); ++i) {
          if (series.t[i] < since) continue;
          std::array<double, 4> volts{};
          for (std::size_t ch = 0; ch < 4; ++ch) volts[ch] = series.volts[ch][i];
          // Locked for one row at a time, so a live reading or a trend request does not have to
          // wait for a whole file.
          std::lock_guard lock(trendMutex_);
          trends_[place].Add(series.t[i], volts);
        }
      }
    }
  });
  return true;
}

std::optional<Trend::Envelope> HttpServer::TrendOf(const std::string& converter, double from, double to,
                                                   std::size_t points) const {
  // IDs, names and units all come from this one snapshot, so a Describe in the meantime cannot mix
  // old and new.
  const auto snapshot = Current();
  for (std::size_t place = 0; place < snapshot->converters.size(); ++place) {
    const ServedConverter& c = snapshot->converters[place];
    // The first match wins when a name occurs twice.
    if (converter == c.id || converter == c.name || (converter.empty() && place == 0)) {
      Trend::Envelope envelope;
      {
        // Held only while the envelope is made; the conversion works on our own copy without the
        // lock.
        std::lock_guard lock(trendMutex_);
        envelope = trends_[place].Between(from, to, points);
      }
      // The trend holds volts: each channel in the units in force now.
      for (std::size_t ch = 0; ch < kChannels; ++ch) {
        for (auto* values : {&envelope.min[ch], &envelope.max[ch]}) {
          for (float& v : *values) v = static_cast<float>(c.channels[ch].ValueOf(v));
        }
      }
      return envelope;
    }
  }
  return std::nullopt;
}

bool HttpServer::NextEvent(Stream& stream, bool& ended) {
  std::lock_guard lock(eventsMutex_);
  ended = stopping_;
  if (stopping_) return false;
  // The comparison and the suspension happen under one lock. Otherwise a reading could come
  // between them, and the stream would sleep through its wake-up.
  if (stream.sent == readings_) {
    waiting_.push_back(stream.connection);
    MHD_suspend_connection(stream.connection);
    return false;
  }
  // A slow client skips states: with `sent` at 5 and readings_ at 7 it gets one event with the
  // current state and then stands at 7.
  stream.sent = readings_;
  // The blank line ends the event. The JSON has to stay on one line, since only the first would
  // carry the data prefix. Current() takes mutex_ while eventsMutex_ is held, so no code may lock
  // them in the opposite order.
  stream.pending = "data: " + StateJson(*Current()) + "\n\n";
  stream.at = 0;
  return true;
}

// The lock covers only the copying of the pointer; the snapshot is const and is read without it.
std::shared_ptr<const Snapshot> HttpServer::Current() const {
  std::lock_guard lock(mutex_);
  return current_;
}

void HttpServer::Describe(const std::vector<ConverterDescription>& described) {
  for (std::size_t place = 0; place < next_.converters.size() && place < described.size(); ++place) {
    // Assigns only the description part of the converter, so its last readings and droppedSince
    // are kept.
    static_cast<ConverterDescription&>(next_.converters[place]) = described[place];
  }
  // readings_ does not change here, so open event streams show the new description at the next
  // reading.
  Publish();
}

void HttpServer::Publish() {
  // The copy is made before the lock is taken, so readers wait only for the exchange of the
  // pointer.
  auto fresh = std::make_shared<const Snapshot>(next_);
  std::lock_guard lock(mutex_);
  current_ = std::move(fresh);
}

void HttpServer::Take(const Reading& reading) {
  // A reading for an unknown place is not stored, but the broker's state is still refreshed and
  // the streams are woken.
  if (reading.place < next_.converters.size()) {
    ServedConverter& c = next_.converters[reading.place];
    // Keeps the time of the first failure in a row: with failures at 10 s and 20 s it stays at 10
    // s until an intact reading clears it.
    if (reading.intact) c.droppedSince.reset();
    else if (!c.droppedSince) c.droppedSince = reading.wall;
    c.last = reading;
    if (reading.intact) {
      // `last` takes failed readings too, while lastIntact and the trend take intact ones only.
      c.lastIntact = reading;
      std::lock_guard lock(trendMutex_);
      trends_[reading.place].Add(EpochSeconds(reading.wall), reading.volts);
    }
  }
  if (broker_) next_.broker = broker_();
  // Must come before the count goes up: a stream that sees the new count reads Current() and would
  // otherwise send the old state as the new one.
  Publish();
  std::lock_guard lock(eventsMutex_);
  ++readings_;
  // Each resumed connection asks NextEvent again and finds the count changed. The list is emptied
  // because a stream that has to wait again adds itself anew.
  for (MHD_Connection* connection : waiting_) MHD_resume_connection(connection);
  waiting_.clear();
}

}  // namespace http
