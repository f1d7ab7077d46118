// qm471d beside the window, each the real program in a process of its own
// on the simulated converter (bus timing on) for SECONDS: CPU per hour of
// readings and peak resident memory, read from /proc before SIGTERM. The
// service records from its first reading; the window runs offscreen with
// the log off (bench_program has it with the log on).
// Usage: bench_service [SECONDS]   (default 60)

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

Figures Measure(const char* program, int seconds) {
  const auto dir = std::filesystem::temp_directory_path() / ("qm471-bench-service-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(QM471_DEMO_DIR "/QM471ini.txt", dir / "QM471ini.txt",
                             std::filesystem::copy_options::overwrite_existing);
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

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
  std::printf("%-28s %14s %10s %12s\n", "program", "CPU s / hour", "RSS KiB", "peak RSS KiB");
  for (const char* program : {QM471D_PROGRAM, QM471_PROGRAM}) {
    const Figures f = Measure(program, seconds);
    std::printf("%-28s %14.2f %10ld %12ld\n", std::filesystem::path(program).filename().c_str(),
                f.cpuSecondsPerHour, f.rssKiB, f.peakRssKiB);
  }
  return 0;
}
