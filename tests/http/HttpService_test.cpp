// qm471d's HTTP server with the real service on the DS9097U emulator: what
// a browser, Prometheus and curl get, the login and TLS, and hostile
// requests answered safely while the readings go on.

#include <crypt.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QByteArray>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "../integration/ServiceRun.h"
#include "config/Settings.h"
#include "../support/Certificates.h"
#include "../support/PluggedAdapter.h"
#include "../support/TempWorkDir.h"
#include "HttpClient.h"
#include "tmex/Rom.h"

namespace {

constexpr int16_t kPort = 3;
constexpr const char* kRightId = "0D00000007A35120";
constexpr const char* kSecret = "TOPSECRET-not-a-record";

// A program the test starts in a process group of its own, ended with all
// it started when the test is done.
class Spawned {
 public:
  explicit Spawned(std::vector<std::string> args, const std::filesystem::path& log) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      std::freopen(log.c_str(), "w", stdout);
      std::freopen(log.c_str(), "a", stderr);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp(argv[0], argv.data());
      _exit(127);
    }
  }
  ~Spawned() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
};

// The output and status of a short command run by the shell, ended after
// `seconds` if it has not ended by itself.
int Command(const std::string& command, std::string& output, int seconds = 30) {
  FILE* pipe = ::popen(("timeout -k 2 " + std::to_string(seconds) + " " + command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return -1;
  output.clear();
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class HttpService : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter_.options.inputs = {1.0, 2.0, 3.0, 4.0};
    adapter_.Plug();
    adapter_.Bind(driver_, kPort);
    dir_.WriteIni(std::to_string(kPort), "5", kRightId);
    std::ofstream("secret.txt") << kSecret << "\n";
  }
  void Conf(const std::string& more = "", const std::string& before = "") {
    std::ofstream(kSettingsFileName) << before << "[http]\nlisten=127.0.0.1:" << port_ << "\n" << more;
  }
  // The service runs, and `client` on a thread of its own from its first
  // intact reading on; the service is ended once the client is done. The
  // readings taken while it ran are counted.
  void WhileServing(const std::function<void()>& client, int limitMs = 40000, bool noErrors = true) {
    std::thread worker;
    std::atomic<bool> done{false};
    bool ended = false;
    run_.Run(driver_, [&](int, const Reading& reading) {
      if (!worker.joinable()) {
        if (reading.intact) worker = std::thread([&] {
            client();
            done = true;
          });
      } else if (!done) {
        readingsWhile_ += reading.intact ? 1 : 0;
      } else if (!ended) {
        ended = true;
        ::kill(::getpid(), SIGTERM);
      }
    }, limitMs);
    if (worker.joinable()) worker.join();
    EXPECT_FALSE(run_.timedOut) << ::testing::PrintToString(run_.journal);
    if (noErrors) {
      EXPECT_TRUE(run_.Lines("<3>").empty()) << ::testing::PrintToString(run_.journal);
    }
  }

  TempWorkDir dir_{"http"};
  PluggedAdapter adapter_{"http"};
  tmex::Driver driver_;
  ServiceRun run_;
  int port_ = FreePort();
  std::atomic<int> readingsWhile_{0};
};

TEST_F(HttpService, ThePageTheStateAndTheMetricsAreTheReadings) {
  Conf("", "[channels]\nA_name=Battery\nA_scale=3\n");
  HttpAnswer page, script, state, metrics;
  WhileServing([&] {
    page = Get(port_, "/");
    script = Get(port_, "/app.js");
    state = Get(port_, "/api/state");
    metrics = Get(port_, "/metrics");
  });
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.headers["content-type"], "text/html; charset=utf-8");
  EXPECT_NE(page.headers["content-security-policy"].find("script-src 'self'"), std::string::npos);
  EXPECT_EQ(page.headers["x-content-type-options"], "nosniff");
  EXPECT_NE(page.body.find("<script src=\"/app.js\" defer></script>"), std::string::npos);
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.headers["content-type"], "text/javascript; charset=utf-8");
  EXPECT_EQ(state.status, 200);
  EXPECT_NE(state.body.find("\"id\":\"0D00000007A35120\",\"name\":\"\""), std::string::npos) << state.body;
  EXPECT_NE(state.body.find("\"intact\":true"), std::string::npos) << state.body;
  EXPECT_NE(state.body.find("{\"channel\":\"A\",\"name\":\"Battery\",\"unit\":\"V\",\"volts\":1,\"value\":3,\"class\":\"S\"}"),
            std::string::npos)
      << state.body;
  EXPECT_EQ(metrics.status, 200);
  EXPECT_EQ(metrics.headers["content-type"], "text/plain; version=0.0.4; charset=utf-8");
  for (const char* line : {"qm471_channel_volts{converter=\"0D00000007A35120\",converter_name=\"IDA:0D00000007A35120\",channel=\"A\",channel_name=\"Battery\"} 1\n",
                           "qm471_channel_volts{converter=\"0D00000007A35120\",converter_name=\"IDA:0D00000007A35120\",channel=\"D\",channel_name=\"D\"} 4\n",
                           "qm471_converter_up{converter=\"0D00000007A35120\",converter_name=\"IDA:0D00000007A35120\"} 1\n",
                           "qm471_faults_total{converter=\"0D00000007A35120\",converter_name=\"IDA:0D00000007A35120\",reason=\"page_crc_wrong\"} 0\n"}) {
    EXPECT_NE(metrics.body.find(line), std::string::npos) << line << metrics.body;
  }
}

// The first converter named by a section with its ID: every output names
// it so, with that section's channels; its record keeps its file name.
TEST_F(HttpService, ASectionWithTheFirstConvertersIdNamesItEverywhere) {
  Conf("", std::string("[converter tank]\nid=IDA:") + kRightId + "\nA_name=Level\nA_unit=%\nA_scale=25\n");
  HttpAnswer state, metrics;
  WhileServing([&] {
    state = Get(port_, "/api/state");
    metrics = Get(port_, "/metrics");
  });
  EXPECT_NE(state.body.find(std::string("\"id\":\"") + kRightId + "\",\"name\":\"tank\""), std::string::npos) << state.body;
  EXPECT_NE(state.body.find("{\"channel\":\"A\",\"name\":\"Level\",\"unit\":\"%\",\"volts\":1,\"value\":25,"),
            std::string::npos)
      << state.body;
  EXPECT_NE(metrics.body.find(std::string("qm471_converter_up{converter=\"") + kRightId + "\",converter_name=\"tank\"} 1\n"),
            std::string::npos)
      << metrics.body;
  EXPECT_NE(run_.journal.end(), std::find_if(run_.journal.begin(), run_.journal.end(), [](const std::string& line) {
              return line.rfind("<6>Reading 1 converter on the 1-Wire net", 0) == 0;
            })) << ::testing::PrintToString(run_.journal);
  const auto files = ServiceRun::Records();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ServiceRun::Events(files[0]).front(), "reading");
}

// Debian's promtool judges the metrics, a channel name with a quote and a
// backslash among them.
TEST_F(HttpService, PromtoolFindsNothingInTheMetrics) {
  Conf("", "[channels]\nB_name=Tank \"north\" \\ 2\n");
  HttpAnswer metrics;
  // The server may take the first reading after the test sees it.
  WhileServing([&] {
    for (int i = 0; i < 100 && metrics.body.find("qm471_channel_volts{") == std::string::npos; ++i) {
      if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      metrics = Get(port_, "/metrics");
    }
  });
  ASSERT_EQ(metrics.status, 200);
  EXPECT_NE(metrics.body.find("channel_name=\"Tank \\\"north\\\" \\\\ 2\""), std::string::npos) << metrics.body;
  std::ofstream("metrics.txt") << metrics.body;
  std::string said;
  EXPECT_EQ(Command("promtool check metrics < metrics.txt", said), 0) << said;
  EXPECT_EQ(said, "");
}

// A real Prometheus scrapes the service: the target is up and a query
// gives the emulator's inputs as volts.
TEST_F(HttpService, PrometheusScrapesTheInputsAsVolts) {
  Conf();
  const int prometheusPort = FreePort();
  std::ofstream("prometheus.yml") << "global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: qm471\n"
                                  << "    static_configs:\n      - targets: ['127.0.0.1:" << port_ << "']\n";
  std::string up, volts;
  WhileServing([&] {
    Spawned prometheus({"prometheus", "--config.file=prometheus.yml", "--storage.tsdb.path=tsdb",
                        "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)},
                       std::filesystem::current_path() / "prometheus.log");
    for (int i = 0; i < 120 && (up.find("\"1\"]") == std::string::npos || volts.find("\"3\"]") == std::string::npos);
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      up = Get(prometheusPort, "/api/v1/query?query=up%7Bjob%3D%22qm471%22%7D").body;
      volts = Get(prometheusPort, "/api/v1/query?query=qm471_channel_volts%7Bchannel%3D%22C%22%7D").body;
    }
  });
  EXPECT_NE(up.find("\"1\"]"), std::string::npos) << up;
  EXPECT_NE(volts.find("\"converter\":\"0D00000007A35120\""), std::string::npos) << volts;
  EXPECT_NE(volts.find("\"3\"]"), std::string::npos) << volts;
  EXPECT_GT(readingsWhile_, 0);
}

// The seconds since the epoch, now.
double Now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The times of a range query's first series' samples (Prometheus's JSON,
// [[time,"value"],…]), with their values.
std::vector<std::pair<double, std::string>> Samples(const std::string& body) {
  std::vector<std::pair<double, std::string>> samples;
  const auto values = body.find("\"values\":[");
  if (values == std::string::npos) return samples;
  for (auto at = body.find('[', values + 10); at != std::string::npos && body[at + 1] != ']';) {
    const auto open = body.find('[', at + 1);
    if (open == std::string::npos) break;
    const auto comma = body.find(',', open);
    const auto close = body.find(']', comma);
    if (comma == std::string::npos || close == std::string::npos) break;
    std::string value = body.substr(comma + 1, close - comma - 1);
    value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
    samples.emplace_back(std::atof(body.c_str() + open + 1), value);
    if (body[close + 1] != ',') break;
    at = close;
  }
  return samples;
}

// A converter pulled from the net for a few seconds, as a real Prometheus
// stores it: its volts stop (a range query has no sample while it is gone,
// so a graph breaks instead of drawing the last value flat), its up series
// says 0 there, and both come back with it.
TEST_F(HttpService, PrometheusSeesAPulledConverterAsAGapInItsVolts) {
  Conf();
  const int prometheusPort = FreePort();
  std::ofstream("prometheus.yml") << "global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: qm471\n"
                                  << "    static_configs:\n      - targets: ['127.0.0.1:" << port_ << "']\n";
  double gone = 0, back = 0, end = 0, start = 0;
  std::string volts, up;
  WhileServing([&] {
    Spawned prometheus({"prometheus", "--config.file=prometheus.yml", "--storage.tsdb.path=tsdb",
                        "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort)},
                       std::filesystem::current_path() / "prometheus.log");
    for (int i = 0; i < 120 && volts.find("\"3\"]") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      volts = Get(prometheusPort, "/api/v1/query?query=qm471_channel_volts%7Bchannel%3D%22C%22%7D").body;
    }
    start = Now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    gone = Now();
    adapter_.SetDeviceGone(true);
    std::this_thread::sleep_for(std::chrono::seconds(5));
    back = Now();
    adapter_.SetDeviceGone(false);
    std::this_thread::sleep_for(std::chrono::seconds(4));
    end = Now();
    const std::string range = "&start=" + std::to_string(start) + "&end=" + std::to_string(end) + "&step=0.5";
    volts = Get(prometheusPort, "/api/v1/query_range?query=qm471_channel_volts%7Bchannel%3D%22C%22%7D" + range).body;
    up = Get(prometheusPort, "/api/v1/query_range?query=qm471_converter_up" + range).body;
  }, 60000, false);
  const auto voltSamples = Samples(volts), upSamples = Samples(up);
  ASSERT_FALSE(voltSamples.empty()) << volts;
  std::size_t before = 0, during = 0, after = 0, downWhileGone = 0;
  // A scrape a second, a reading each 300 ms: a second's grace at each edge.
  for (const auto& [t, value] : voltSamples) {
    if (t < gone) ++before;
    else if (t > gone + 1.5 && t < back - 0.5) ++during;
    else if (t > back + 2) ++after;
    if (t < gone || t > back + 2) EXPECT_EQ(value, "3") << t;
  }
  for (const auto& [t, value] : upSamples) downWhileGone += t > gone + 1.5 && t < back - 0.5 && value == "0";
  EXPECT_GT(before, 2u) << volts;
  EXPECT_EQ(during, 0u) << volts;
  EXPECT_GT(after, 2u) << volts;
  EXPECT_GT(downWhileGone, 3u) << up;
}

// users_file: the system's crypt library checks each kind of hash; without
// a login or with a wrong password the answer is 401 and asks for one.
struct LoginCase {
  const char* name;
  const char* prefix;  // crypt_gensalt's: the kind of hash
};
void PrintTo(const LoginCase& c, std::ostream* os) { *os << c.name; }
class HttpLogin : public HttpService, public ::testing::WithParamInterface<LoginCase> {};

std::string Basic(const std::string& user, const std::string& password) {
  return "Authorization: Basic " + QByteArray::fromStdString(user + ":" + password).toBase64().toStdString() + "\r\n";
}

TEST_P(HttpLogin, OnlyTheRightPasswordGetsIn) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  ASSERT_NE(::crypt_gensalt_rn(GetParam().prefix, 0, nullptr, 0, salt, sizeof salt), nullptr);
  crypt_data data{};
  const std::string hash = ::crypt_r("correct horse", salt, &data);
  std::ofstream("users") << "# who may look\nann:" << hash << "\n";
  ::chmod("users", 0600);
  Conf("users_file=users\n");
  HttpAnswer none, wrong, otherUser, right;
  WhileServing([&] {
    none = Get(port_, "/metrics");
    wrong = Get(port_, "/metrics", Basic("ann", "correct horsf"));
    otherUser = Get(port_, "/metrics", Basic("bob", "correct horse"));
    right = Get(port_, "/metrics", Basic("ann", "correct horse"));
  });
  EXPECT_EQ(none.status, 401);
  EXPECT_EQ(none.headers["www-authenticate"], "Basic realm=\"qm471\"");
  EXPECT_EQ(wrong.status, 401);
  EXPECT_EQ(otherUser.status, 401);
  EXPECT_EQ(right.status, 200);
  EXPECT_NE(right.body.find("qm471_channel_volts"), std::string::npos);
  EXPECT_EQ(run_.Lines("<4>"), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Hashes, HttpLogin,
                         ::testing::Values(LoginCase{"ShaCrypt", "$6$"}, LoginCase{"Bcrypt", "$2b$"},
                                           LoginCase{"Yescrypt", "$y$"}),
                         [](const auto& info) { return std::string(info.param.name); });

// TLS from cert_file and key_file, checked by curl: the right CA gets in,
// another CA is refused, and plain HTTP gets no page.
TEST_F(HttpService, TlsWithTheRightCaOnly) {
  MakeCertificates(std::filesystem::current_path());
  Conf("cert_file=server.pem\nkey_file=server.key\n");
  std::string right, wrongCa, plain;
  int rightStatus = -1, wrongStatus = -1, plainStatus = -1;
  WhileServing([&] {
    const std::string url = "https://127.0.0.1:" + std::to_string(port_) + "/metrics";
    rightStatus = Command("curl -sS --cacert ca.pem " + url, right);
    wrongStatus = Command("curl -sS --cacert other-ca.pem " + url, wrongCa);
    plainStatus = Get(port_, "/metrics").status;
  });
  EXPECT_EQ(rightStatus, 0) << right;
  EXPECT_NE(right.find("qm471_channel_volts"), std::string::npos) << right;
  EXPECT_EQ(wrongStatus, 60) << wrongCa;  // curl: the peer's certificate cannot be authenticated
  EXPECT_NE(plainStatus, 200);
  EXPECT_NE(run_.Lines("<6>"), std::vector<std::string>{});
}

// Hostile requests: each answered without anything outside the record
// files, and the service reads on and serves the next request.
struct HostileCase {
  const char* name;
  std::string request;
  int status;
  bool orClosed = false;  // closed without an answer is as good
  const char* says = "";  // what the answer's body says
};
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }
class HttpHostile : public HttpService, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HttpHostile, IsAnsweredSafelyAndTheServiceReadsOn) {
  Conf();
  // A link and a FIFO named as records: neither is one.
  std::filesystem::create_symlink("secret.txt", "QM471log-link-20260101-000000.csv");
  ASSERT_EQ(::mkfifo("QM471log-fifo-20260101-000000.csv", 0644), 0);
  HttpAnswer hostile, after, list;
  int readOn = 0;
  WhileServing([&] {
    hostile = Exchange(port_, GetParam().request);
    // The record goes on after it.
    const int at = readingsWhile_;
    for (int i = 0; i < 100 && readingsWhile_ < at + 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    readOn = readingsWhile_ - at;
    after = Get(port_, "/metrics");
    list = Get(port_, "/records/");
  });
  EXPECT_GE(readOn, 2);
  if (!GetParam().orClosed || hostile.status != 0) {
    EXPECT_EQ(hostile.status, GetParam().status) << hostile.body;
  }
  EXPECT_NE(hostile.body.find(GetParam().says), std::string::npos) << hostile.body;
  EXPECT_EQ(hostile.body.find(kSecret), std::string::npos);
  EXPECT_EQ(hostile.body.find("QM471ini"), std::string::npos);
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find("/records/QM471log-2"), std::string::npos) << list.body;  // its own record
  EXPECT_EQ(list.body.find("QM471log-link"), std::string::npos) << list.body;
  EXPECT_EQ(list.body.find("QM471log-fifo"), std::string::npos) << list.body;
}

std::string Request(const std::string& target, const std::string& method = "GET") {
  return method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HttpHostile,
    ::testing::Values(
        HostileCase{"DotDot", Request("/records/../secret.txt"), 404},
        HostileCase{"EncodedDotDot", Request("/records/%2e%2e/secret.txt"), 404},
        HostileCase{"EncodedSlash", Request("/records/..%2Fsecret.txt"), 404},
        HostileCase{"AbsolutePath", Request("/records//etc/passwd"), 404},
        HostileCase{"AbsoluteForm", Request("http://127.0.0.1/etc/passwd"), 404},
        HostileCase{"OutsideTheRecords", Request("/secret.txt"), 404},
        HostileCase{"TheIniFile", Request("/records/QM471ini.txt"), 404},
        HostileCase{"ALinkNamedAsARecord", Request("/records/QM471log-link-20260101-000000.csv"), 404},
        HostileCase{"AFifoNamedAsARecord", Request("/records/QM471log-fifo-20260101-000000.csv"), 404},
        HostileCase{"ANulInTheName", Request("/records/QM471log-%00.csv"), 404},
        HostileCase{"Post", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello", 405},
        HostileCase{"Delete", Request("/records/QM471log-link-20260101-000000.csv", "DELETE"), 405},
        HostileCase{"HugeHeaders",
                    "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n", 431},
        HostileCase{"NotHttp", std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11) + "\r\n\r\n", 400,
                    true},
        // Numbers beyond what the trend can number are refused before use.
        HostileCase{"TrendTimesPastAnyTheTrendHolds", Request("/api/trend?from=99999999999999990000&to=1e20"), 400,
                    false, "from and to are seconds since the epoch, from 1970 to 2106."},
        HostileCase{"TrendTimesBeforeTheEpoch", Request("/api/trend?from=-1e20&to=-99999999999999990000"), 400, false,
                    "from and to are seconds since the epoch, from 1970 to 2106."},
        HostileCase{"TrendTimeWithANul", Request("/api/trend?to=1798300020%00junk"), 400, false,
                    "from and to are seconds since the epoch"},
        HostileCase{"TrendTimeNotANumber", Request("/api/trend?from=nan&to=inf"), 400, false,
                    "from and to are seconds since the epoch"},
        HostileCase{"TrendPointsBeyondTheMost", Request("/api/trend?points=1e300"), 400, false,
                    "points is a whole number from 1 to 2000."},
        HostileCase{"TrendOfAConverterNamedNul", Request("/api/trend?converter=%00"), 404, false,
                    "No converter by that ID or name."},
        HostileCase{"ThreeHundredShortArguments", Request("/api/state?" + [] {
                      std::string query;
                      for (int i = 0; i < 300; ++i) query += (i > 0 ? "&a" : "a") + std::to_string(i) + "=1";
                      return query;
                    }()),
                    414, false, "At most 32 query arguments"}),
    [](const auto& info) { return std::string(info.param.name); });

// Five hundred connections that say nothing, and twenty that send a byte
// at a time: the service reads on all the while, and once they are gone
// the server answers at once.
TEST_F(HttpService, IdleAndSlowClientsHoldNeitherTheReadingsNorTheServer) {
  Conf();
  HttpAnswer during, after;
  WhileServing([&] {
    std::vector<int> idle;
    for (int i = 0; i < 500; ++i) {
      const int fd = Connect(port_);
      if (fd >= 0) idle.push_back(fd);
    }
    std::vector<int> slow;
    for (int i = 0; i < 20; ++i) slow.push_back(Connect(port_));
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
    for (char c : request) {
      for (int fd : slow) ::send(fd, &c, 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    for (int fd : idle) ::close(fd);
    during = Get(port_, "/metrics");
    for (int fd : slow) ::close(fd);
    after = Get(port_, "/metrics");
  });
  EXPECT_EQ(during.status, 200);
  EXPECT_EQ(after.status, 200);
  EXPECT_GE(readingsWhile_, 3);  // about two seconds of readings
}

// The record files: listed, and each one downloadable as it stands.
TEST_F(HttpService, TheRecordFilesAreListedAndDownloaded) {
  Conf();
  HttpAnswer list, file;
  std::string name;
  WhileServing([&] {
    list = Get(port_, "/records/");
    const auto at = list.body.find("/records/QM471log-");
    if (at == std::string::npos) return;
    name = list.body.substr(at + 9, list.body.find('"', at) - at - 9);
    file = Get(port_, "/records/" + name);
  });
  ASSERT_FALSE(name.empty()) << list.body;
  EXPECT_EQ(file.status, 200);
  EXPECT_EQ(file.headers["content-type"], "text/csv; charset=utf-8");
  EXPECT_EQ(file.headers["content-disposition"], "attachment; filename=\"" + name + "\"");
  EXPECT_EQ(file.body.rfind("time,event,A,B,C,D,", 0), 0u) << file.body;
  EXPECT_NE(file.body.find(",reading,50,100,150,200,1.00,2.00,3.00,4.00,S,M,M,M,"), std::string::npos) << file.body;
}

}  // namespace

namespace {

// A record row's time as the record writes it, in UTC.
std::string RecordTime(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000+00:00", &utc);
  return text;
}

// The trend: the last week's record files read at the start, the readings
// since added; each channel in its own units; a span it cannot give, or a
// converter it does not serve, refused.
TEST_F(HttpService, TheTrendIsTheWeeksRecordsAndTheReadingsSince) {
  Conf("", "[channels]\nA_scale=3\n");
  const auto then = std::chrono::system_clock::now() - std::chrono::hours(48);
  const std::time_t stamp = std::chrono::system_clock::to_time_t(then);
  std::tm local{};
  ::localtime_r(&stamp, &local);
  char name[64];
  std::strftime(name, sizeof name, "QM471log-%Y%m%d-%H%M%S.csv", &local);
  {
    std::ofstream old(name);
    old << "time,event,A,B,C,D,A_V,B_V,C_V,D_V,A_class,B_class,C_class,D_class,note\n";
    for (int i = 0; i < 10; ++i) {
      old << RecordTime(then + std::chrono::seconds(i)) << ",reading,100,100,100,100,2.00,2.00,2.00,2.00,M,M,M,M,\n";
    }
  }
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string week = "/api/trend?from=" + std::to_string(now - 7 * 86400) + "&to=" + std::to_string(now + 60) +
                           "&points=7";
  HttpAnswer trend, hour, backwards, tooLong, nobody;
  WhileServing([&] {
    for (int i = 0; i < 100 && trend.body.find("\"min\":[[6,3]") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      trend = Get(port_, week);
    }
    hour = Get(port_, "/api/trend?converter=" + std::string(kRightId) + "&points=10");
    backwards = Get(port_, "/api/trend?from=" + std::to_string(now) + "&to=" + std::to_string(now - 10));
    tooLong = Get(port_, "/api/trend?from=" + std::to_string(now - 30 * 86400) + "&to=" + std::to_string(now));
    nobody = Get(port_, "/api/trend?converter=boiler");
  });
  EXPECT_EQ(trend.status, 200);
  EXPECT_EQ(trend.headers["content-type"], "application/json");
  // Two days ago the record's 2 V, now the emulator's 1 V: times 3.
  EXPECT_NE(trend.body.find("\"min\":[[6,3],[2,2],[2,3],[2,4]],\"max\":[[6,3],[2,2],[2,3],[2,4]]"), std::string::npos)
      << trend.body;
  EXPECT_EQ(hour.status, 200);
  EXPECT_NE(hour.body.find("\"min\":[[3]"), std::string::npos) << hour.body;
  EXPECT_EQ(backwards.status, 400);
  EXPECT_EQ(tooLong.status, 400);
  EXPECT_EQ(nobody.status, 404);
}

// /api/events: the state at each reading as server-sent events; a stream
// still open when the service ends does not hold it.
TEST_F(HttpService, EventsCarryTheStateAtEachReading) {
  Conf();
  HttpAnswer events;
  int open = -1;
  WhileServing([&] {
    events = Exchange(port_, "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                      std::chrono::milliseconds(1500));
    open = Connect(port_);
    const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    ::send(open, request.data(), request.size(), MSG_NOSIGNAL);
  });
  if (open >= 0) ::close(open);
  EXPECT_EQ(events.status, 200);
  EXPECT_EQ(events.headers["content-type"], "text/event-stream; charset=utf-8");
  std::size_t states = 0;
  for (std::size_t at = events.body.find("data: {"); at != std::string::npos; at = events.body.find("data: {", at + 1)) {
    ++states;
    EXPECT_NE(events.body.find("\"intact\":true", at), std::string::npos);
  }
  EXPECT_GE(states, 3u) << events.body;
}

}  // namespace

namespace {

// A WebDriver session on Debian's headless Chromium through chromedriver,
// spoken to over its own HTTP.
class Browser {
 public:
  explicit Browser(const std::filesystem::path& log)
      : port_(FreePort()),
        driver_({"chromedriver", "--port=" + std::to_string(port_)}, log) {
    for (int i = 0; i < 100 && !Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const HttpAnswer made = Call("POST", "/session",
                                 R"({"capabilities":{"alwaysMatch":{"goog:chromeOptions":{"binary":"/usr/bin/chromium",)"
                                 R"("args":["--headless=new","--no-sandbox","--disable-gpu","--disable-dev-shm-usage"]}}}})");
    const auto at = made.body.find("\"sessionId\":\"");
    if (at != std::string::npos) session_ = made.body.substr(at + 13, made.body.find('"', at + 13) - at - 13);
  }
  ~Browser() {
    if (!session_.empty()) Call("DELETE", "/session/" + session_, "");
  }
  bool Started() const { return !session_.empty(); }
  void Open(const std::string& url) { Call("POST", "/session/" + session_ + "/url", "{\"url\":\"" + url + "\"}"); }
  // What a script returns, as WebDriver's JSON writes it.
  std::string Run(const std::string& script) {
    std::string quoted;
    for (char c : script) quoted += c == '"' ? std::string("\\\"") : c == '\\' ? std::string("\\\\") : std::string(1, c);
    const std::string body = Call("POST", "/session/" + session_ + "/execute/sync",
                                  "{\"script\":\"" + quoted + "\",\"args\":[]}").body;
    const auto at = body.find("\"value\":");
    return at == std::string::npos ? body : body.substr(at + 8, body.rfind('}') - at - 8);
  }
  // A key pressed and let go, as WebDriver names keys ("\\uE004" Tab).
  void Press(const std::string& key) {
    Call("POST", "/session/" + session_ + "/actions",
         R"({"actions":[{"type":"key","id":"keyboard","actions":[{"type":"keyDown","value":")" + key +
             R"("},{"type":"keyUp","value":")" + key + R"("}]}]})");
  }
  // The browser's window, as a phone's or a desktop's screen.
  void Size(int width, int height) {
    Call("POST", "/session/" + session_ + "/window/rect",
         "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}");
  }
  // Runs `script` until it returns `want`, for up to ten seconds.
  std::string Await(const std::string& script, const std::string& want) {
    std::string got;
    for (int i = 0; i < 100 && (got = Run(script)) != want; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return got;
  }

 private:
  HttpAnswer Call(const std::string& method, const std::string& path, const std::string& json) {
    return Exchange(port_, method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                               "Content-Type: application/json\r\nContent-Length: " + std::to_string(json.size()) +
                               "\r\n\r\n" + json,
                    std::chrono::milliseconds(30000));
  }

  int port_;
  Spawned driver_;
  std::string session_;
};

// The page in a real browser: the emulator's inputs shown, with the names a
// screen reader reads as the window's; changed inputs change it without a
// reload; the trend drawn, and Tab and Enter choose its span.
TEST_F(HttpService, ChromiumShowsTheReadingsLiveAndDrawsTheTrend) {
  Conf("", "[channels]\nA_name=Battery\n");
  std::string first, changed, label, drawn, trendName, tabbed;
  bool started = false;
  WhileServing([&] {
    Browser browser(std::filesystem::current_path() / "chromedriver.log");
    started = browser.Started();
    if (!started) return;
    browser.Open("http://127.0.0.1:" + std::to_string(port_) + "/");
    const std::string valueOfA = "const c = document.querySelector('tbody td'); return c ? c.textContent : null;";
    first = browser.Await(valueOfA, "\"1.00 V\"");
    label = browser.Run("return document.querySelector('tbody td').getAttribute('aria-label');");
    {
      std::lock_guard lock(adapter_.Net().Mutex());
      adapter_.Device().SetInput(0, 2.5);
    }
    changed = browser.Await(valueOfA, "\"2.50 V\"");
    drawn = browser.Await(
        "const c = document.querySelector('canvas'); const d = c.getContext('2d').getImageData(0, 0, c.width, "
        "c.height).data; let n = 0; for (let i = 3; i < d.length; i += 4) if (d[i]) ++n; return n > 100;",
        "true");
    trendName = browser.Run("return document.querySelector('canvas').getAttribute('aria-label');");
    // Tab to the second span and Enter: the day is drawn.
    browser.Press("\\uE004");
    browser.Press("\\uE004");
    browser.Press("\\uE007");
    tabbed = browser.Await(
        "const pressed = document.querySelector('button[aria-pressed=true]'); return document.activeElement.textContent "
        "+ '|' + (pressed ? pressed.textContent : '') + '|' + (document.querySelector('canvas').getAttribute("
        "'aria-label') || '').includes('over the last day');",
        "\"Last day|Last day|true\"");
  });
  ASSERT_TRUE(started) << "chromedriver did not start a session";
  EXPECT_EQ(first, "\"1.00 V\"");
  EXPECT_EQ(label, "\"Channel A (Battery): 1.00 V\"");
  EXPECT_EQ(changed, "\"2.50 V\"");
  EXPECT_EQ(drawn, "true");
  EXPECT_EQ(trendName.rfind("\"Trend of IDA:0D00000007A35120 over the last hour, values from ", 0), 0u) << trendName;
  EXPECT_EQ(tabbed, "\"Last day|Last day|true\"");
}

// Three converters, the first pulled, on a phone's screen and a desktop's:
// the summary names the one that does not answer and since when, its
// values stay greyed with their time (never shown as current) while the
// others read on, and all come back with it; the cards stack on the phone,
// each within its screen, and stand side by side on the desktop.
TEST_F(HttpService, ChromiumShowsAPulledConverterAsStaleInTheSummaryAndItsCard) {
  constexpr const char* kBoiler = "A766554433221120";
  constexpr const char* kTank = "2906E5D4C3B2A120";
  adapter_.Pull();
  adapter_.options.converters = {{*tmex::RomFromText(kBoiler), std::array<double, 4>{0.5, 1.5, 2.5, 3.5}},
                                 {*tmex::RomFromText(kTank), std::array<double, 4>{4.5, 3.5, 2.5, 0.1}}};
  adapter_.Plug();
  Conf("", std::string("[converter boiler]\nid=") + kBoiler + "\nA_unit=°C\nA_scale=20\n[converter tank]\nid=" + kTank +
               "\n");
  std::string first, summary, stale, others, label, phone, desktop, back, absent;
  bool started = false;
  WhileServing(
      [&] {
        Browser browser(std::filesystem::current_path() / "chromedriver.log");
        started = browser.Started();
        if (!started) return;
        browser.Size(480, 900);
        browser.Open("http://127.0.0.1:" + std::to_string(port_) + "/");
        first = browser.Await("return document.querySelectorAll('.card').length + '|' + "
                              "document.querySelector('tbody td').textContent;",
                              "\"3|1.00 V\"");
        adapter_.SetDeviceGone(true);
        summary = browser.Await("return document.getElementById('absent').textContent.startsWith("
                                "'IDA:0D00000007A35120: no reading since ');",
                                "true");
        stale = browser.Run("return [...document.querySelectorAll('.card')[0].querySelectorAll('tbody td')]"
                            ".every(c => c.classList.contains('stale')) + '|' + "
                            "document.querySelector('tbody td').textContent;");
        others = browser.Run("return [...document.querySelectorAll('.card')].slice(1).every(card => "
                             "![...card.querySelectorAll('tbody td')].some(c => c.classList.contains('stale')));");
        label = browser.Run("return document.querySelector('tbody td').getAttribute('aria-label');");
        // Stacked, each card within the phone's screen.
        phone = browser.Run("const c = [...document.querySelectorAll('.card')]; return (c[0].offsetLeft === "
                            "c[2].offsetLeft) + '|' + c.every(x => x.offsetHeight < 700 && x.offsetWidth <= 480);");
        browser.Size(1280, 900);
        desktop = browser.Await("const c = [...document.querySelectorAll('.card')]; return c[0].offsetTop === "
                                "c[2].offsetTop && c[0].offsetLeft < c[1].offsetLeft;",
                                "true");
        adapter_.SetDeviceGone(false);
        back = browser.Await("return document.querySelector('tbody td').classList.contains('stale');", "false");
        absent = browser.Run("return document.getElementById('absent').children.length;");
      },
      60000, false);
  ASSERT_TRUE(started) << "chromedriver did not start a session";
  EXPECT_EQ(first, "\"3|1.00 V\"");
  EXPECT_EQ(summary, "true");
  EXPECT_EQ(stale, "\"true|1.00 V\"");  // its last value, greyed
  EXPECT_EQ(others, "true");
  EXPECT_NE(label.find("Channel A: 1.00 V, not current: read at "), std::string::npos) << label;
  EXPECT_EQ(phone, "\"true|true\"");
  EXPECT_EQ(desktop, "true");
  EXPECT_EQ(back, "false");
  EXPECT_EQ(absent, "0");
}

}  // namespace

namespace {

// [http] is taken at the start: a reload that changes it keeps the running
// server, on its address, and says so.
TEST_F(HttpService, AReloadKeepsTheRunningServer) {
  Conf();
  HttpAnswer after;
  WhileServing([&] {
    std::ofstream(kSettingsFileName, std::ios::trunc) << "[http]\nlisten=127.0.0.1:" << FreePort() << "\n";
    ::kill(::getpid(), SIGHUP);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));  // the reload is between two readings
    after = Get(port_, "/metrics");
  });
  EXPECT_EQ(after.status, 200);
  EXPECT_EQ(run_.Lines("<4>"), (std::vector<std::string>{
                                   "qm471.conf: [http] changes at the next start (systemctl restart qm471d); the running "
                                   "server stays."}));
}

}  // namespace

namespace {

// The value of a metric's line that starts with `series`, or -1.
double Metric(const std::string& metrics, const std::string& series) {
  const auto at = metrics.find("\n" + series + " ");
  return at == std::string::npos ? -1 : std::atof(metrics.c_str() + at + series.size() + 2);
}

// What the checks caught: every reading dropped, by reason, and the bytes
// that did not read back as written.
double Caught(const std::string& metrics, const std::string& converter) {
  double caught = Metric(metrics, "qm471_read_back_mismatches_total{converter=\"" + converter + "\",converter_name=\"IDA:" + converter + "\"}");
  for (const DropReasonRow& row : kDropReasons) {
    caught += Metric(metrics, "qm471_faults_total{converter=\"" + converter + "\",converter_name=\"IDA:" + converter + "\",reason=\"" + row.label + "\"}");
  }
  return caught;
}

// Noise on the bits the converter receives: the checks that catch it are
// counted, and the volts served are still only the inputs.
TEST_F(HttpService, TheChecksThatCatchNoiseAreCountedAndTheVoltsStayTrue) {
  Conf();
  {
    std::lock_guard lock(adapter_.Net().Mutex());
    adapter_.Device().SetWrittenBitNoise(29);
  }
  HttpAnswer metrics;
  const std::string labels = "{converter=\"0D00000007A35120\",converter_name=\"IDA:0D00000007A35120\"}";
  WhileServing([&] {
    for (int i = 0; i < 150; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      metrics = Get(port_, "/metrics");
      // Served while it reads: a converter whose last reading was dropped
      // has no volts.
      if (Caught(metrics.body, kRightId) > 0 && Metric(metrics.body, "qm471_readings_total" + labels) > 3 &&
          Metric(metrics.body, "qm471_converter_up" + labels) == 1) {
        break;
      }
    }
  }, 40000, false);
  EXPECT_GT(Caught(metrics.body, kRightId), 0) << metrics.body;
  EXPECT_GT(Metric(metrics.body, "qm471_readings_total" + labels), 3) << metrics.body;
  EXPECT_GE(Metric(metrics.body, "qm471_retries_total" + labels), 0) << metrics.body;
  EXPECT_GT(Metric(metrics.body, "qm471_cycle_duration_seconds"), 0) << metrics.body;
  for (const char* channel : {"A\",channel_name=\"A\"} 1", "D\",channel_name=\"D\"} 4"}) {
    EXPECT_NE(metrics.body.find(std::string("qm471_channel_volts{converter=\"0D00000007A35120\",converter_name=\"IDA:0D00000007A35120\",channel=\"") +
                                channel + "\n"),
              std::string::npos)
        << metrics.body;
  }
}

}  // namespace

namespace {

// listen= on IPv6: the server answers there.
TEST_F(HttpService, ListensOnAnIpv6Address) {
  std::ofstream(kSettingsFileName) << "[http]\nlisten=[::1]:" << port_ << "\n";
  std::string metrics;
  int status = -1;
  WhileServing([&] { status = Command("curl -sS -g http://[::1]:" + std::to_string(port_) + "/metrics", metrics); });
  EXPECT_EQ(status, 0) << metrics;
  EXPECT_NE(metrics.find("qm471_channel_volts"), std::string::npos) << metrics;
}

// A port another program holds: said once, and the readings go on without
// the server.
TEST_F(HttpService, APortTakenIsSaidAndTheReadingsGoOn) {
  const int holder = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = Loopback(port_);
  const int one = 1;
  ::setsockopt(holder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  Conf();
  int intact = 0;
  run_.Run(driver_, [&](int, const Reading& reading) {
    if (reading.intact && ++intact == 5) ::kill(::getpid(), SIGTERM);
  });
  ::close(holder);
  EXPECT_FALSE(run_.timedOut);
  EXPECT_EQ(intact, 5);
  EXPECT_EQ(run_.Lines("<3>"), (std::vector<std::string>{
                                   "qm471.conf: the HTTP server cannot listen on 127.0.0.1:" + std::to_string(port_) +
                                   " (the address is not this machine's, or the port is taken); the readings go on "
                                   "without it."}));
}

// listen=[::]: every network, IPv4 as well as IPv6.
TEST_F(HttpService, ListensOnEveryNetworkOfBothFamilies) {
  std::ofstream(kSettingsFileName) << "[http]\nlisten=[::]:" << port_ << "\n";
  HttpAnswer four;
  std::string six;
  int sixStatus = -1;
  WhileServing([&] {
    four = Get(port_, "/metrics");
    sixStatus = Command("curl -sS -g http://[::1]:" + std::to_string(port_) + "/metrics", six);
  });
  EXPECT_EQ(four.status, 200);
  EXPECT_NE(four.body.find("qm471_channel_volts"), std::string::npos) << four.body;
  EXPECT_EQ(sixStatus, 0) << six;
  EXPECT_NE(six.find("qm471_channel_volts"), std::string::npos) << six;
}

// A reload with new channel names, units and scales reaches the page's
// state, the metrics and the trend, as it reaches the broker.
TEST_F(HttpService, AReloadReachesTheStateTheMetricsAndTheTrend) {
  Conf("", "[channels]\nA_name=Battery\nA_scale=3\n");
  HttpAnswer before, state, metrics, trend;
  WhileServing([&] {
    before = Get(port_, "/api/trend?points=1");
    std::ofstream(kSettingsFileName, std::ios::trunc)
        << "[channels]\nA_name=Tank\nA_unit=%\nA_scale=10\n[http]\nlisten=127.0.0.1:" << port_ << "\n";
    ::kill(::getpid(), SIGHUP);
    for (int i = 0; i < 100 && state.body.find("\"name\":\"Tank\"") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      state = Get(port_, "/api/state");
    }
    metrics = Get(port_, "/metrics");
    trend = Get(port_, "/api/trend?points=1");
  });
  EXPECT_NE(before.body.find("\"min\":[[3]"), std::string::npos) << before.body;
  EXPECT_NE(state.body.find("{\"channel\":\"A\",\"name\":\"Tank\",\"unit\":\"%\",\"volts\":1,\"value\":10,"),
            std::string::npos)
      << state.body;
  EXPECT_NE(metrics.body.find("channel=\"A\",channel_name=\"Tank\"} 1\n"), std::string::npos) << metrics.body;
  // The readings before the reload as well: the trend holds volts.
  EXPECT_NE(trend.body.find("\"min\":[[10],[2],[3],[4]],\"max\":[[10],[2],[3],[4]]"), std::string::npos)
      << trend.body;
}

// users_file with a hash dearer than a board can afford at each login: the
// service does not start, and says which line and why.
TEST_F(HttpService, AHashOfACostBeyondABoardsIsRefusedWithItsReason) {
  std::ofstream("users") << "ann:$2b$31$abcdefghijklmnopqrstuuJ8eLlQ5xH2mR0b0g2oE9mZ0ZxTq3JvW\n";
  ::chmod("users", 0600);
  Conf("users_file=users\n");
  const int status = run_.Run(driver_, [](int, const Reading&) { ::kill(::getpid(), SIGTERM); }, 20000);
  EXPECT_EQ(status, 78);
  EXPECT_FALSE(run_.timedOut);
  const std::string said = ::testing::PrintToString(run_.journal);
  EXPECT_NE(said.find("whose line 1 has a bcrypt hash of cost 31, where at most 12 is checked at each login"),
            std::string::npos)
      << said;
  EXPECT_EQ(run_.ticks, 0);
}

std::string HashOf(const char* prefix, unsigned long cost, const std::string& password) {
  char salt[CRYPT_GENSALT_OUTPUT_SIZE];
  if (::crypt_gensalt_rn(prefix, cost, nullptr, 0, salt, sizeof salt) == nullptr) return {};
  crypt_data data{};
  return ::crypt_r(password.c_str(), salt, &data);
}

// Logins through the real service with guessers at work: a login known
// right is answered while their costly hashes are still being checked (off
// the threads that answer), another right login gets in, an unknown name is
// refused as a wrong password is, and the page's parallel requests with one
// login cost one hash.
TEST_F(HttpService, GuessersHoldNeitherAKnownLoginNorTheAnswers) {
  const std::string annHash = HashOf("$2b$", 12, "ann's secret");
  std::ofstream("users") << "ann:" << annHash << "\nbob:" << HashOf("$2b$", 4, "bob's") << "\ncarol:"
                         << HashOf("$y$", 0, "carol's") << "\n";
  ::chmod("users", 0600);
  Conf("users_file=users\n");
  constexpr int kGuessers = 6;
  std::atomic<int> guessed{0};
  int guessedWhenBobGotIn = -1;
  std::vector<int> guesses(kGuessers, -1);
  HttpAnswer bobFirst, bob, carol, eve;
  std::vector<HttpAnswer> page(5);
  WhileServing([&] {
    bobFirst = Get(port_, "/metrics", Basic("bob", "bob's"));
    std::vector<std::thread> guessers;
    for (int i = 0; i < kGuessers; ++i) {
      guessers.emplace_back([&, i] {
        guesses[i] = Get(port_, "/metrics", Basic("ann", "guess " + std::to_string(i))).status;
        ++guessed;
      });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // their hashes are waiting
    bob = Get(port_, "/metrics", Basic("bob", "bob's"));
    guessedWhenBobGotIn = guessed;
    std::vector<std::thread> loads;
    for (std::size_t i = 0; i < page.size(); ++i) {
      loads.emplace_back([&, i] { page[i] = Get(port_, i == 0 ? "/" : "/api/state", Basic("carol", "carol's")); });
    }
    for (auto& t : loads) t.join();
    carol = Get(port_, "/api/state", Basic("carol", "carol's"));
    eve = Get(port_, "/metrics", Basic("eve", "ann's secret"));
    for (auto& t : guessers) t.join();
  });
  EXPECT_EQ(bobFirst.status, 200);
  EXPECT_EQ(bob.status, 200);
  EXPECT_LT(guessedWhenBobGotIn, kGuessers) << "a known login waited for the guessers' hashes";
  for (const HttpAnswer& answer : page) EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(carol.status, 200);
  EXPECT_EQ(eve.status, 401);
  EXPECT_EQ(eve.headers["www-authenticate"], "Basic realm=\"qm471\"");
  for (int status : guesses) EXPECT_EQ(status, 401);
}

// The service ends at SIGTERM with logins still being checked: those that
// wait are told the service stops, or closed as it ends; none is held for
// its hash.
TEST_F(HttpService, AStopWaitsForNoHash) {
  std::ofstream("users") << "ann:" << HashOf("$2b$", 12, "ann's secret") << "\n";
  ::chmod("users", 0600);
  Conf("users_file=users\n");
  constexpr int kGuessers = 6;
  std::vector<HttpAnswer> guesses(kGuessers);
  std::vector<std::thread> guessers;
  HttpAnswer asked;
  WhileServing([&] {
    asked = Get(port_, "/metrics");
    for (int i = 0; i < kGuessers; ++i) {
      guessers.emplace_back([&, i] { guesses[i] = Get(port_, "/metrics", Basic("ann", "guess " + std::to_string(i))); });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  });
  for (auto& t : guessers) t.join();
  EXPECT_EQ(asked.status, 401);
  int stopped = 0;
  for (const HttpAnswer& answer : guesses) {
    EXPECT_TRUE(answer.status == 401 || answer.status == 503 || answer.status == 0) << answer.status;
    if (answer.status == 503) EXPECT_EQ(answer.body, "The service is stopping.\n");
    stopped += answer.status != 401;
  }
  // Six hashes of a quarter second each: the stop came well before the last.
  EXPECT_GE(stopped, 2);
}

}  // namespace
