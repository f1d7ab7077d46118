// qm471d beside the window, each the real program in a process of its own
// on the simulated converter (bus timing on) for SECONDS: CPU per hour of
// readings and peak resident memory, read from /proc before SIGTERM. The
// service records from its first reading; the window runs offscreen with
// the log off (bench_program has it with the log on).
// With --converters: qm471d's resident memory on nets of 20, 100 and 200
// simulated converters after SECONDS, with [http] and without, and what
// the HTTP server's trends take once they hold a full week and hour.
// Usage: bench_service [SECONDS]   (default 60)
//        bench_service --converters [SECONDS]   (default 12)

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/Trend.h"
#include "tmex/Crc.h"
#include "tmex/Rom.h"

#include "Spawn.h"

namespace {

struct Figures {
  double cpuSecondsPerHour = 0;
  long peakRssKiB = 0;
  long rssKiB = 0;
};

double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stoll(field);
    if (i == 15) {
      stime = std::stoll(field);
      break;
    }
  }
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

long StatusKiB(pid_t pid, const std::string& key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

Figures Measure(const char* program, int seconds, const std::string& conf = {}) {
  const auto dir = std::filesystem::temp_directory_path() / ("qm471-bench-service-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(QM471_DEMO_DIR "/QM471ini.txt", dir / "QM471ini.txt",
                             std::filesystem::copy_options::overwrite_existing);
  if (!conf.empty()) std::ofstream(dir / "qm471.conf") << conf;
  const pid_t pid = Spawn({program}, SpawnOptions{.dir = dir, .env = {{"QT_QPA_PLATFORM", "offscreen"}}});
  // Past start-up and the first readings.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const double cpuAtStart = CpuSeconds(pid);
  const auto wallAtStart = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  Figures f;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallAtStart).count();
  f.cpuSecondsPerHour = (CpuSeconds(pid) - cpuAtStart) / wall * 3600.0;
  f.peakRssKiB = StatusKiB(pid, "VmHWM");
  f.rssKiB = StatusKiB(pid, "VmRSS");
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::filesystem::remove_all(dir);
  return f;
}

// qm471.conf for a net of `n` converters: the demo's and n - 1 sections.
std::string NetOf(int n, bool http) {
  std::string conf = http ? "[http]\nlisten=127.0.0.1:" + std::to_string(19000 + ::getpid() % 1000) + "\n" : "";
  for (int i = 1; i < n; ++i) {
    tmex::Rom rom{0x20, static_cast<uint8_t>(i & 0xFF), static_cast<uint8_t>(i >> 8), 0x55, 0x44, 0x33, 0x22, 0};
    rom[7] = tmex::Crc8(std::span<const uint8_t>(rom.data(), 7));
    conf += "[converter c" + std::to_string(i + 1) + "]\nid=IDA:" + tmex::RomToText(rom) + "\n";
  }
  return conf;
}

int Converters(int seconds) {
  std::printf("%-12s %18s %18s %22s\n", "converters", "RSS KiB, no [http]", "RSS KiB, [http]", "trends full, KiB");
  for (int n : {20, 100, 200}) {
    const Figures without = Measure(QM471D_PROGRAM, seconds, NetOf(n, false));
    const Figures with = Measure(QM471D_PROGRAM, seconds, NetOf(n, true));
    // A full week and hour in each converter's trend: what it holds at most.
    std::vector<http::Trend> trends(static_cast<std::size_t>(n));
    std::size_t bytes = 0;
    for (http::Trend& trend : trends) {
      for (double t = 1798300020 - 7 * 86400; t < 1798300020 + 3600; t += 1) trend.Add(t, {1, 2, 3, 4});
      bytes += trend.Bytes();
    }
    std::printf("%-12d %18ld %18ld %22zu\n", n, without.rssKiB, with.rssKiB, bytes / 1024);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--converters") return Converters(argc > 2 ? std::atoi(argv[2]) : 12);
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  std::printf("%-28s %14s %10s %12s\n", "program", "CPU s / hour", "RSS KiB", "peak RSS KiB");
  for (const char* program : {QM471D_PROGRAM, QM471_PROGRAM}) {
    const Figures f = Measure(program, seconds);
    std::printf("%-28s %14.2f %10ld %12ld\n", std::filesystem::path(program).filename().c_str(),
                f.cpuSecondsPerHour, f.rssKiB, f.peakRssKiB);
  }
  return 0;
}
