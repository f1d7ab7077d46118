// The programs as a session manager or systemd ends them: a signal at any
// moment (a start-up box waiting included), and a second one a millisecond
// after the first, end them with status 0.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct SignalCase {
  const char* name;
  const char* program;
  bool withIni;       // the demo's QM471ini.txt, else none (the monitor's boxes wait)
  int first, second;  // the second 0: none
};
void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class Signals : public ::testing::TestWithParam<SignalCase> {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qm471-signals-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    if (GetParam().withIni) fs::copy_file(QM471_DEMO_DIR "/QM471ini.txt", dir_ / "QM471ini.txt");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Started in the test's folder, offscreen, its output dropped.
  pid_t Start() {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) _exit(126);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      std::freopen("/dev/null", "w", stdout);
      std::freopen("/dev/null", "w", stderr);
      ::execl(GetParam().program, GetParam().program, static_cast<char*>(nullptr));
      _exit(127);
    }
    return pid;
  }
  // Running: the service once its record has a row, the window once its
  // start-up (or the box it waits at) has had its time.
  void WaitUntilRunning() {
    const auto until = std::chrono::steady_clock::now() + 10s;
    if (std::string(GetParam().program) != QM471D) {
      std::this_thread::sleep_for(1500ms);
      return;
    }
    while (std::chrono::steady_clock::now() < until) {
      for (const auto& entry : fs::directory_iterator(dir_)) {
        std::ifstream in(entry.path());
        std::string header, row;
        if (entry.path().extension() == ".csv" && std::getline(in, header) && std::getline(in, row)) return;
      }
      std::this_thread::sleep_for(20ms);
    }
    ADD_FAILURE() << "no row within 10 s";
  }
  fs::path dir_;
};

TEST_P(Signals, EndWithStatusZeroWhateverTheProgramIsDoing) {
  const SignalCase& c = GetParam();
  // Several times: the second signal lands at another point of the ending.
  for (int run = 0; run < 4; ++run) {
    const pid_t pid = Start();
    WaitUntilRunning();
    ::kill(pid, c.first);
    if (c.second != 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(500 * run + 500));
      ::kill(pid, c.second);
    }
    int status = 0;
    const auto started = std::chrono::steady_clock::now();
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() - started > 10s) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        FAIL() << "still running 10 s after the signal";
      }
      std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status) << " in run " << run;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "run " << run;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().extension() == ".csv") fs::remove(entry.path());
    }
  }
  // Whatever it had open of the port, the lock is gone with it.
  for (const auto& entry : fs::directory_iterator("/run/lock")) {
    EXPECT_EQ(entry.path().filename().string().find(dir_.filename().string()), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, Signals,
    ::testing::Values(SignalCase{"WindowTermWhileAStartUpBoxWaits", QM471, false, SIGTERM, 0},
                      SignalCase{"WindowIntWhileAStartUpBoxWaits", QM471, false, SIGINT, 0},
                      SignalCase{"WindowHupWhileAStartUpBoxWaits", QM471, false, SIGHUP, 0},
                      SignalCase{"WindowTermThenHupWhileAStartUpBoxWaits", QM471, false, SIGTERM, SIGHUP},
                      SignalCase{"WindowTermThenHupWhileRunning", QM471, true, SIGTERM, SIGHUP},
                      SignalCase{"WindowTermThenTermWhileRunning", QM471, true, SIGTERM, SIGTERM},
                      SignalCase{"ServiceTermThenHupWhileRunning", QM471D, true, SIGTERM, SIGHUP},
                      SignalCase{"ServiceIntThenTermWhileRunning", QM471D, true, SIGINT, SIGTERM}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
