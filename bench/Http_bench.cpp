// qm471d's readings while its HTTP server is busy. The whole service runs
// in this process on the simulated converter (bus timing on), a consumer
// keeping each reading's monotonic time; for SECONDS no client, then for
// SECONDS CLIENTS clients in a process of their own fetching /metrics and a
// week of /api/trend in a loop (spread over four loopback addresses, under
// the limit a single address has). Printed: the longest gap between two
// readings' start and its excess over the 300 ms tick, beside the same
// without clients, the requests answered, and the service's CPU per 1,000
// requests beyond its CPU without them.
// With --logins: the time to an answer of a login with users_file (a bcrypt
// hash of cost 10): an unknown name, a wrong password, a right one the
// first time and known since, and the same while 8 clients guess the
// password of that user (medians of 20, in ms).
// Usage: bench_http [SECONDS] [CLIENTS]   (default 20 and 200)
//        bench_http --logins

#include <arpa/inet.h>
#include <crypt.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "daemon/Daemon.h"
#include "monitor/Reading.h"
#include "tmex/Driver.h"

namespace {

double CpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// One request on a fresh connection from `source`; whether a whole answer
// of `want` came back.
bool Fetch(int port, const char* source, const std::string& path, const std::string& headers = "",
           const char* want = "HTTP/1.1 200") {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in from{}, to{};
  from.sin_family = to.sin_family = AF_INET;
  ::inet_pton(AF_INET, source, &from.sin_addr);
  ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
  to.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "Connection: close\r\n\r\n";
  ok = ok && ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  std::string answer;
  char buffer[16384];
  for (ssize_t n; ok && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return ok && answer.rfind(want, 0) == 0;
}

std::string Basic(const std::string& user, const std::string& password) {
  static const char* kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  const std::string in = user + ":" + password;
  std::string out;
  for (std::size_t i = 0; i < in.size(); i += 3) {
    uint32_t n = static_cast<uint8_t>(in[i]) << 16;
    if (i + 1 < in.size()) n |= static_cast<uint8_t>(in[i + 1]) << 8;
    if (i + 2 < in.size()) n |= static_cast<uint8_t>(in[i + 2]);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < in.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < in.size() ? kDigits[n & 63] : '=';
  }
  return "Authorization: Basic " + out + "\r\n";
}

// The median time of `n` requests, in ms.
double MedianMs(int n, const std::function<bool()>& request) {
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (!request()) return -1;
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// The logins measured while the service runs; it is ended after.
void MeasureLogins(int port) {
  auto get = [port](const std::string& user, const std::string& password, const char* want) {
    return [=] { return Fetch(port, "127.0.0.1", "/metrics", Basic(user, password), want); };
  };
  std::printf("%-44s %8.1f\n", "unknown name, ms", MedianMs(20, get("eve", "x", "HTTP/1.1 401")));
  std::printf("%-44s %8.1f\n", "wrong password, ms", MedianMs(20, get("ann", "x", "HTTP/1.1 401")));
  std::printf("%-44s %8.1f\n", "right password, the first time, ms", MedianMs(1, get("ann", "right", "HTTP/1.1 200")));
  std::printf("%-44s %8.1f\n", "right password, known since, ms", MedianMs(20, get("ann", "right", "HTTP/1.1 200")));
  std::atomic<bool> guessing{true};
  std::vector<std::thread> guessers;
  for (int i = 0; i < 8; ++i) {
    guessers.emplace_back([&, i] {
      const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
      for (int n = 0; guessing; ++n) {
        Fetch(port, sources[i % 4], "/metrics", Basic("ann", "guess" + std::to_string(n)), "HTTP/1.1 4");
      }
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::printf("%-44s %8.1f\n", "8 guessers: right password known, ms", MedianMs(20, get("ann", "right", "HTTP/1.1 200")));
  std::printf("%-44s %8.1f\n", "8 guessers: unknown name, ms", MedianMs(5, get("eve", "x", "HTTP/1.1 4")));
  guessing = false;
  for (std::thread& t : guessers) t.join();
}

// The clients, until killed; each answered request counted in `tally`,
// shared with the parent.
[[noreturn]] void Clients(int port, int clients, std::atomic<long>* tally) {
  const char* sources[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5"};
  std::vector<std::thread> threads;
  for (int i = 0; i < clients; ++i) {
    threads.emplace_back([=] {
      for (int n = 0;; ++n) {
        const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        const std::string path = n % 2 == 0 ? "/metrics"
                                            : "/api/trend?from=" + std::to_string(now - 7 * 86400) +
                                                  "&to=" + std::to_string(now) + "&points=1000";
        if (Fetch(port, sources[i % 4], path)) tally->fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  _exit(0);
}

struct Watch final : ReadingConsumer {
  void Take(const Reading& reading) override { starts.push_back(reading.mono); }
  std::vector<std::chrono::nanoseconds> starts;
};

double LongestGapMs(const std::vector<std::chrono::nanoseconds>& starts, std::size_t from, std::size_t to) {
  double longest = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    longest = std::max(longest, std::chrono::duration<double, std::milli>(starts[i] - starts[i - 1]).count());
  }
  return longest;
}

}  // namespace

int main(int argc, char** argv) {
  const bool logins = argc > 1 && std::string(argv[1]) == "--logins";
  const int seconds = argc > 1 && !logins ? std::atoi(argv[1]) : 20;
  const int clients = argc > 2 ? std::atoi(argv[2]) : 200;
  const auto dir = std::filesystem::temp_directory_path() / ("qm471-bench-http-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(QM471_DEMO_DIR "/QM471ini.txt", dir / "QM471ini.txt",
                             std::filesystem::copy_options::overwrite_existing);
  const int port = 18000 + ::getpid() % 10000;
  std::ofstream(dir / "qm471.conf") << "[http]\nlisten=127.0.0.1:" << port << "\n"
                                    << (logins ? "users_file=users\n" : "");
  if (logins) {
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    crypt_data data{};
    ::crypt_gensalt_rn("$2b$", 10, nullptr, 0, salt, sizeof salt);
    std::ofstream(dir / "users") << "ann:" << ::crypt_r("right", salt, &data) << "\n";
    std::filesystem::permissions(dir / "users", std::filesystem::perms(0600));
  }
  std::filesystem::current_path(dir);

  QCoreApplication app(argc, argv);
  tmex::Driver driver;
  if (logins) {
    std::thread measuring;
    QTimer::singleShot(1000, [&] {
      measuring = std::thread([&] {
        MeasureLogins(port);
        ::kill(::getpid(), SIGTERM);
      });
    });
    Watch watch;
    DaemonOptions options;
    options.consumers = {&watch};
    const int status = RunDaemon(driver, options);
    if (measuring.joinable()) measuring.join();
    std::filesystem::current_path("/");
    std::filesystem::remove_all(dir);
    return status;
  }
  Watch watch;
  DaemonOptions options;
  options.consumers = {&watch};
  void* shared = ::mmap(nullptr, sizeof(std::atomic<long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) return 1;
  auto* tally = new (shared) std::atomic<long>(0);
  pid_t child = -1;
  std::size_t quietStart = 0, quietEnd = 0, busyEnd = 0;
  double cpuQuietStart = 0, cpuQuiet = 0, cpuBusyStart = 0, cpuBusy = 0;
  // A second to settle, then the quiet part, then the busy one.
  QTimer::singleShot(1000, [&] {
    quietStart = watch.starts.size();
    cpuQuietStart = CpuSeconds();
  });
  QTimer::singleShot(1000 + seconds * 1000, [&] {
    quietEnd = watch.starts.size();
    cpuQuiet = CpuSeconds() - cpuQuietStart;
    child = ::fork();
    if (child == 0) Clients(port, clients, tally);
    cpuBusyStart = CpuSeconds();
  });
  QTimer::singleShot(1000 + 2 * seconds * 1000, [&] {
    busyEnd = watch.starts.size();
    cpuBusy = CpuSeconds() - cpuBusyStart;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::kill(::getpid(), SIGTERM);
  });
  const int status = RunDaemon(driver, options);
  const long answered = tally->load();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  if (status != 0 || busyEnd <= quietEnd) {
    std::fprintf(stderr, "bench_http: the service ended with %d after %zu readings\n", status, watch.starts.size());
    return 1;
  }
  const double quiet = LongestGapMs(watch.starts, quietStart, quietEnd);
  const double busy = LongestGapMs(watch.starts, quietEnd, busyEnd);
  std::printf("%-34s %10s %12s\n", "", "no client", "clients");
  std::printf("%-34s %10zu %12zu\n", "readings", quietEnd - quietStart, busyEnd - quietEnd);
  std::printf("%-34s %10.1f %12.1f\n", "longest gap between readings, ms", quiet, busy);
  std::printf("%-34s %10.1f %12.1f\n", "  beyond the 300 ms tick, ms", quiet - 300, busy - 300);
  std::printf("%-34s %10s %12ld\n", "requests answered", "-", answered);
  std::printf("%-34s %10.2f %12.2f\n", "service CPU, s", cpuQuiet, cpuBusy);
  if (answered > 0) {
    std::printf("CPU per 1,000 requests beyond the readings' own: %.3f s (%d clients, %d s)\n",
                (cpuBusy - cpuQuiet) / static_cast<double>(answered) * 1000, clients, seconds);
  }
  std::printf("the gap with clients is %.1f ms %s than without\n", std::abs(busy - quiet), busy >= quiet ? "longer" : "shorter");
  return 0;
}
