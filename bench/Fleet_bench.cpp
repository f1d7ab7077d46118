// Fifty qm471d on simulated converters (bus timing on) publishing to one
// mosquitto broker on this machine, each the real program in a process of
// its own with a site of its own: each instance's CPU, the broker's message
// rate and CPU, and from the time of a reading (its state's "time") to its
// arrival at a subscriber, median and 99th percentile.
// Usage: bench_fleet [INSTANCES, default 50] [SECONDS, default 30]

#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../tests/support/FreePort.h"
#include "Spawn.h"

namespace {

namespace fs = std::filesystem;

// Adds the user and system time that Linux keeps in /proc for the process and turns clock ticks
// into seconds: at 100 ticks a second, utime 250 and stime 50 give 3.0. A process whose stat file
// can't be read gives 0.
double CpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), {});
  if (text.empty()) return 0;
  // The command name stands in parentheses and may itself hold spaces or a ")", so the fields are
  // counted from the last ")". The 2 skips it and the space after it, leaving the state letter
  // first.
  std::string rest = text.substr(text.rfind(')') + 2);
  long long utime = 0, stime = 0;
  // The eleven starred conversions skip the state up to cmajflt (fields 3 to 13), so the two that
  // are stored are fields 14 and 15.
  std::sscanf(rest.c_str(), "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld", &utime, &stime);
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Milliseconds since the epoch of "2026-12-25T07:28:29.837+01:00".
double EpochMs(const std::string& t) {
  std::tm tm{};
  int ms = 0, oh = 0, om = 0;
  char sign = '+';
  // All ten fields have to be read. Anything else gives -1, which the subscriber's callback drops
  // with its t > 0 test.
  if (std::sscanf(t.c_str(), "%d-%d-%dT%d:%d:%d.%d%c%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &ms, &sign, &oh, &om) != 10) {
    return -1;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // The offset is taken off to reach UTC: +01:00 gives 3600 s, so 07:28:29.837 becomes
  // 06:28:29.837. timegm reads the fields as UTC whatever the machine's own time zone is.
  const double offset = (oh * 60 + om) * 60.0 * (sign == '-' ? -1 : 1);
  return (static_cast<double>(::timegm(&tm)) - offset) * 1000.0 + ms;
}

// Wall-clock time, since it is subtracted from time stamps that other processes wrote; a steady
// clock shares no epoch with them.
double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Filled by the subscriber's callback on mosquitto's thread and read by main, so the fields are
// touched under the mutex once that thread runs.
struct Seen {
  std::mutex mutex;
  std::vector<double> latencyMs;
  long long messages = 0;
  bool counting = false;
};

pid_t Spawn(const fs::path& dir, const std::vector<std::string>& args) {
  return Spawn(args, SpawnOptions{.dir = dir, .quietOutput = true});
}

// Takes its own copy to sort. The index is p times the size, cut to a whole number and held to the
// last element: of 50 values, 0.5 picks v[25] and 0.99 picks v[49].
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const int instances = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  const int seconds = argc > 2 ? std::max(5, std::atoi(argv[2])) : 30;
  const fs::path root = fs::temp_directory_path() / ("qm471-fleet-" + std::to_string(::getpid()));
  fs::create_directories(root);
  const int port = FreePort();
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the broker starts and reads it.
  std::ofstream(root / "mosquitto.conf") << "listener " << port << " 127.0.0.1\nallow_anonymous true\npersistence false\n";
  const pid_t broker = Spawn(root, {"mosquitto", "-c", (root / "mosquitto.conf").string()});
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  Seen seen;
  mosquitto_lib_init();
  mosquitto* sub = mosquitto_new(nullptr, true, &seen);
  mosquitto_message_callback_set(sub, [](mosquitto*, void* self, const mosquitto_message* m) {
    auto* s = static_cast<Seen*>(self);
    // Taken before the lock, so that waiting for the mutex doesn't count as latency.
    const double arrived = NowMs();
    std::lock_guard lock(s->mutex);
    if (!s->counting) return;
    ++s->messages;
    const std::string topic = m->topic;
    // Every message has been counted by now, but only fresh states are timed: a retained one would
    // show its age, not its delivery. The size test keeps size() - 6 from wrapping round.
    if (topic.size() < 6 || topic.compare(topic.size() - 6, 6, "/state") != 0 || m->retain) return;
    const std::string payload(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen));
    const auto at = payload.find("\"time\":\"");
    if (at == std::string::npos) return;
    // 8 is the length of the key with its quotes and colon, 29 that of a stamp such as the one
    // above EpochMs.
    const double t = EpochMs(payload.substr(at + 8, 29));
    if (t > 0) s->latencyMs.push_back(arrived - t);
  });
  mosquitto_connect(sub, "127.0.0.1", port, 30);
  mosquitto_subscribe(sub, nullptr, "qm471/#", 0);
  mosquitto_loop_start(sub);

  std::vector<pid_t> fleet;
  for (int i = 0; i < instances; ++i) {
    const fs::path dir = root / ("site" + std::to_string(i));
    fs::create_directories(dir);
    fs::copy_file(QM471_DEMO_DIR "/QM471ini.txt", dir / "QM471ini.txt");
    std::ofstream(dir / "qm471.conf") << "[mqtt]\nbroker=mqtt://127.0.0.1:" << port << "\nsite=site" << i << "\n";
    fleet.push_back(Spawn(dir, {QM471D_PROGRAM}));
  }
  std::this_thread::sleep_for(std::chrono::seconds(3));  // past start-up and discovery
  std::vector<double> cpuAtStart;
  for (pid_t pid : fleet) cpuAtStart.push_back(CpuSeconds(pid));
  const double brokerAtStart = CpuSeconds(broker);
  {
    std::lock_guard lock(seen.mutex);
    seen.counting = true;
  }
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // The time that really passed, as a sleep may overrun; the CPU shares and the message rate are
  // divided by it. 0.6 CPU seconds over 30 s make 2 %.
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::vector<double> cpuPercent;
  for (std::size_t i = 0; i < fleet.size(); ++i) cpuPercent.push_back(100.0 * (CpuSeconds(fleet[i]) - cpuAtStart[i]) / wall);
  const double brokerPercent = 100.0 * (CpuSeconds(broker) - brokerAtStart) / wall;
  long long messages = 0;
  std::vector<double> latency;
  {
    std::lock_guard lock(seen.mutex);
    seen.counting = false;
    messages = seen.messages;
    latency = seen.latencyMs;
  }
  // All are signalled before the first wait, so they shut down side by side.
  for (pid_t pid : fleet) ::kill(pid, SIGTERM);
  for (pid_t pid : fleet) ::waitpid(pid, nullptr, 0);
  mosquitto_disconnect(sub);
  // The thread has to end before the client is destroyed, as its callback uses both the client and
  // seen.
  mosquitto_loop_stop(sub, true);
  mosquitto_destroy(sub);
  ::kill(broker, SIGTERM);
  ::waitpid(broker, nullptr, 0);
  fs::remove_all(root);

  std::printf("%d instances, %d s\n", instances, seconds);
  std::printf("instance CPU        median %.2f %%, max %.2f %% of a core\n", Percentile(cpuPercent, 0.5),
              *std::max_element(cpuPercent.begin(), cpuPercent.end()));
  std::printf("broker              %.0f messages/s to the subscriber, %.2f %% of a core\n",
              static_cast<double>(messages) / wall, brokerPercent);
  std::printf("reading to arrival  median %.1f ms, p99 %.1f ms (%zu states)\n", Percentile(latency, 0.5),
              Percentile(latency, 0.99), latency.size());
  return 0;
}
