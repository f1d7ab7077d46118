// What systemd hears from the service, on a NOTIFY_SOCKET of the test's
// own: READY=1 once, STATUS= with the last reading or problem, WATCHDOG=1
// from the tick at half the period WATCHDOG_USEC asks, and no ping while a
// reading hangs.

#include <sys/stat.h>
#include "daemon/Notifier.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "../monitor/MonitorRig.h"
#include "daemon/JournalToolkit.h"

namespace {

using std::chrono::milliseconds;

// A datagram socket where systemd would listen.
class NotifySocket {
 public:
  NotifySocket() {
    path_ = std::filesystem::temp_directory_path() / ("qm471-notify-" + std::to_string(::getpid()));
    std::filesystem::remove(path_);
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path_.c_str());
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::setenv("NOTIFY_SOCKET", path_.c_str(), 1);
  }
  ~NotifySocket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(fd_);
    std::filesystem::remove(path_);
  }
  // The datagrams come since the last call, one string each.
  std::vector<std::string> Take() {
    std::vector<std::string> got;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) got.emplace_back(buffer, static_cast<std::size_t>(n));
    return got;
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

class Notifier : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("WATCHDOG_USEC", "1000000", 1);
    ::unsetenv("WATCHDOG_PID");
    rig_.converter.SetReadings({50, 100, 150, 200});
    first_.channels[0] = {"Battery", "V", 3.0};
    first_.channels[3].unit = "";
    notifier_ = std::make_unique<SystemdNotifier>(rig_.clock, std::vector<ConverterDescription>{first_});
    rig_.monitor.AddConsumer(*notifier_);
  }
  void TearDown() override { ::unsetenv("WATCHDOG_USEC"); }
  void Tick() { rig_.Tick(); }

  NotifySocket socket_;
  MonitorRig rig_;
  ConverterDescription first_;
  std::unique_ptr<SystemdNotifier> notifier_;
};

TEST_F(Notifier, ReadyOnceWithTheFirstReadingThenStatusOnlyWhenItChanges) {
  Tick();
  EXPECT_EQ(socket_.Take(), (std::vector<std::string>{
                                "READY=1\nSTATUS=Battery 3.00 V, B 2.00 V, C 3.00 V, D 4.00\nWATCHDOG=1\n"}));
  Tick();  // unchanged, and under half the watchdog's period since the ping
  EXPECT_TRUE(socket_.Take().empty());
  rig_.converter.SetReadings({51, 100, 150, 200});
  Tick();
  EXPECT_EQ(socket_.Take(), (std::vector<std::string>{"STATUS=Battery 3.06 V, B 2.00 V, C 3.00 V, D 4.00\nWATCHDOG=1\n"}));
}

TEST_F(Notifier, AProblemIsTheStatusOnOneLineUntilAReadingIsBack) {
  Tick();
  socket_.Take();
  rig_.tmex.defaults["Access"] = 0;  // the converter does not answer
  Tick();
  const std::vector<std::string> got = socket_.Take();
  ASSERT_EQ(got.size(), 1u);
  ASSERT_FALSE(rig_.ui.messages.empty());
  EXPECT_EQ(got[0].substr(0, got[0].find('\n')), "STATUS=Problem: " + JournalToolkit::OneLine(rig_.ui.messages[0]));
  EXPECT_EQ(std::count(got[0].begin(), got[0].end(), '\n'), got[0].find("WATCHDOG") == std::string::npos ? 1 : 2);
  rig_.tmex.defaults["Access"] = 1;
  for (int i = 0; i < 3; ++i) Tick();
  std::string all;
  for (const std::string& d : socket_.Take()) all += d;
  EXPECT_NE(all.find("STATUS=Battery 3.00 V"), std::string::npos) << all;
}

TEST_F(Notifier, WatchdogPingsAtHalfItsPeriodFromTheTick) {
  // 1 s asked: a ping at the first tick and then at each tick at least
  // 500 ms after the last, so every second tick of 300 ms.
  std::vector<int> pingedAt;
  for (int tick = 1; tick <= 10; ++tick) {
    Tick();
    for (const std::string& d : socket_.Take()) {
      if (d.find("WATCHDOG=1\n") != std::string::npos) pingedAt.push_back(tick);
    }
  }
  EXPECT_EQ(pingedAt, (std::vector<int>{1, 3, 5, 7, 9}));
}

TEST_F(Notifier, AReadingThatHangsStopsThePings) {
  Tick();
  socket_.Take();
  // Inside the reading's wait, ten seconds pass and the timer's ticks fall
  // due in the pump; they are dropped, and nobody pings.
  bool hung = false;
  rig_.tmex.onCall = [this, &hung, previous = rig_.tmex.onCall](std::size_t index, const std::string& call) {
    if (previous) previous(index, call);
    if (hung || call.rfind("Touch", 0) != 0) return;
    hung = true;
    for (int i = 0; i < 33; ++i) {
      rig_.clock.now += milliseconds(Monitor::kTickInterval.count());
      rig_.monitor.Tick();
    }
    EXPECT_TRUE(socket_.Take().empty());
  };
  Tick();
  ASSERT_TRUE(hung);
  // The reading came back at last: the tick that ends it pings again.
  std::string all;
  for (const std::string& d : socket_.Take()) all += d;
  EXPECT_NE(all.find("WATCHDOG=1"), std::string::npos);
}

TEST(NotifierWithoutWatchdog, NeverPingsWhenSystemdAsksForNone) {
  NotifySocket socket;
  ::unsetenv("WATCHDOG_USEC");
  FakeClock clock;
  SystemdNotifier notifier(clock);
  MonitorState st{};
  for (int i = 0; i < 5; ++i) {
    clock.now += std::chrono::seconds(10);
    notifier.Take(MakeReading(st, true, {}, {}, {}, clock.now));
  }
  const std::vector<std::string> got = socket.Take();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], "READY=1\nSTATUS=A 0.00 V, B 0.00 V, C 0.00 V, D 0.00 V\n");
}

// With several converters the status is the sum: how many read, the
// first problem by its converter's name, and the pace once it falls behind.
TEST(NotifierOfANet, TheStatusSumsTheConvertersUpAndSaysThePace) {
  NotifySocket socket;
  ::unsetenv("WATCHDOG_USEC");
  FakeClock clock;
  SystemdNotifier notifier(clock, {{.id = "0D00000007A35120"},
                                   {.id = "A766554433221120", .name = "boiler"},
                                   {.id = "2906E5D4C3B2A120", .name = "tank"}});
  std::string pace;
  notifier.SetPace([&pace] { return pace; });
  MonitorState st{};
  auto cycle = [&](bool boilerIntact) {
    const std::vector<Problem> gone{Problem::Error(Problem::Kind::kNotAnswering, "The converter boiler does not answer.")};
    auto at = [](Reading reading, std::size_t place) {
      reading.place = place;
      return reading;
    };
    notifier.Take(at(MakeReading(st, "0D00000007A35120", {}, true, {}, {}, {}, clock.now), 0));
    notifier.Take(at(MakeReading(st, "A766554433221120", {}, boilerIntact,
                                 boilerIntact ? std::vector<Problem>{} : gone, {}, {}, clock.now),
                     1));
    notifier.Take(at(MakeReading(st, "2906E5D4C3B2A120", {}, true, {}, {}, {}, clock.now), 2));
  };
  cycle(true);
  cycle(true);
  EXPECT_EQ(socket.Take(), (std::vector<std::string>{"READY=1\nSTATUS=3 converters, 1 read\n",
                                                     "STATUS=3 converters, 2 read\n", "STATUS=3 converters, all read\n"}));
  cycle(false);
  cycle(false);
  EXPECT_EQ(socket.Take(), (std::vector<std::string>{
                               "STATUS=3 converters, 2 read; boiler: Problem: The converter boiler does not answer.\n"}));
  pace = "a cycle takes 320 ms: readings follow one another";
  cycle(true);
  EXPECT_EQ(socket.Take().back(), "STATUS=3 converters, all read; a cycle takes 320 ms: readings follow one another\n");
}

// Each box one line: under its priority where standard error is the
// journal's stream, plain where it is not (a terminal, a file); a driver
// step's failure with the adapter table's words beside its code.
TEST(JournalLines, ALineForEachBoxPrioritisedOnlyInTheJournal) {
  EXPECT_EQ(JournalToolkit::OneLine("one\rtwo\r\nthree\nfour\tfive"), "one two three four five");
  for (const bool journalStream : {true, false}) {
    SCOPED_TRACE(journalStream);
    JournalToolkit journal;
    journal.Explain([](const Problem& problem) { return problem.code == -30 ? "the adapter stopped answering" : ""; });
    ::testing::internal::CaptureStderr();
    struct stat file{};
    ::fstat(2, &file);
    if (journalStream) ::setenv("JOURNAL_STREAM", (std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino)).c_str(), 1);
    Problem failed = Problem::Error(Problem::Kind::kStepFailed, "Problem at TMSetup -30 at location113");
    failed.code = -30;
    journal.ShowProblem(failed);
    journal.ShowProblem(Problem::Warning(Problem::Kind::kSessionLost,
                                         "Something made session invalid at check 3. Problem was: 0. Re-establishing."));
    journal.ShowProblem(Problem::Note(Problem::Kind::kDropped, "no answer"));  // said with the reading only
    journal.ShowProblem(Problem::Error(Problem::Kind::kRangeError, "Range check error"));
    ::unsetenv("JOURNAL_STREAM");
    const std::string e = journalStream ? "<3>" : "", w = journalStream ? "<4>" : "";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              e + "Problem at TMSetup -30 at location113 \u2014 the adapter stopped answering.\n" + w +
                  "Something made session invalid at check 3. Problem was: 0. Re-establishing.\n" + e +
                  "Range check error.\n");
  }
}

}  // namespace
