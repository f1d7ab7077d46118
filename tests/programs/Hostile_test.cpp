// Hostile files and odd folders met by the real programs, as a tester who
// means harm would set them out: each case must end in a clear refusal, a
// warning, or correct operation, and never in a crash, a hang or a lost row.
// qm471d runs on the simulated converter (the demo's QM471ini.txt);
// qm471-plot draws --png from a folder of records.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kHeader = "time,event,A,B,C,D,A_V,B_V,C_V,D_V,A_class,B_class,C_class,D_class,note\n";
constexpr const char* kRow = "2026-12-24T14:03:12.345+01:00,reading,50,100,150,200,1.00,2.00,3.00,4.00,S,M,M,M,\n";

std::string Slurp(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A program in a folder of its own, in a process group of its own (so that
// whatever it starts ends with it), its standard error kept.
class Program {
 public:
  Program(const fs::path& dir, std::vector<std::string> args) : err_(dir.parent_path() / (dir.filename().string() + ".err")) {
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      if (::chdir(dir.c_str()) != 0) _exit(126);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::unsetenv("NOTIFY_SOCKET");
      const int err = ::open(err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(err, 2);
      const int null = ::open("/dev/null", O_RDWR);
      ::dup2(null, 0);
      ::dup2(null, 1);
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(argv[0], argv.data());
      _exit(127);
    }
    ::setpgid(pid_, pid_);
  }
  ~Program() {
    if (pid_ > 0 && !ended_) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::kill(-pid_, SIGKILL);  // anything it left behind in its group
    fs::remove(err_);
  }
  // Its wait status once it has ended; nothing when it is still running
  // after `within` (it is then left running, and killed at the end).
  std::optional<int> Wait(std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    for (;;) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        ended_ = true;
        return status;
      }
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(10ms);
    }
  }
  void Signal(int sig) { ::kill(pid_, sig); }
  std::string Err() const { return Slurp(err_); }

 private:
  fs::path err_;
  pid_t pid_ = -1;
  bool ended_ = false;
};

// Ended by itself, not by a signal, with `code`.
void ExpectExit(const std::optional<int>& status, int code, const std::string& err) {
  ASSERT_TRUE(status.has_value()) << "still running: a hang. It said: " << err;
  ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status) << ". It said: " << err;
  EXPECT_EQ(WEXITSTATUS(*status), code) << err;
}

class Hostile : public ::testing::Test {
 protected:
  Hostile() : dir_(fs::temp_directory_path() / ("qm471-hostile-" + std::to_string(::getpid()) + "-" + Name())) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Hostile() override {
    std::error_code ignored;
    fs::permissions(dir_, fs::perms::owner_all, ignored);
    fs::remove_all(dir_, ignored);
  }
  static std::string Name() {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '-';
    }
    return name;
  }
  void Demo() { fs::copy_file(QM471_DEMO_DIR "/QM471ini.txt", dir_ / "QM471ini.txt", fs::copy_options::overwrite_existing); }
  void Conf(const std::string& text) { std::ofstream(dir_ / "qm471.conf", std::ios::binary) << text; }

  // The rows of every record file in `dir`, in name order, headers left out.
  static std::vector<std::string> Rows(const fs::path& dir) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir)) {
      if (e.path().extension() == ".csv") files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    std::vector<std::string> rows;
    for (const auto& f : files) {
      std::istringstream in(Slurp(f));
      std::string line;
      std::getline(in, line);
      while (std::getline(in, line)) rows.push_back(line);
    }
    return rows;
  }
  static bool WaitForRows(const fs::path& dir, std::size_t n, std::chrono::seconds within = 10s) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < until) {
      std::error_code e;
      if (fs::is_directory(dir, e) && Rows(dir).size() >= n) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

  fs::path dir_;
};

// ---- qm471d: files that must be refused, each with words that say why.

struct Refusal {
  const char* name;
  std::function<void(const fs::path& dir)> make;
  const char* says;  // a part of the journal's line
};
void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

void Write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

const Refusal kRefusals[] = {
    {"TheFirstConvertersChannelsGivenTwice",
     [](const fs::path& d) { Write(d / "qm471.conf", "[channels]\nA_name=Tank\n[converter tank]\nid=IDA:0D00000007A35120\n"); },
     "qm471.conf, line 2: [channels] gives the channels of the converter of QM471ini.txt, and so does [converter "
     "tank] (line 3, its ID): give them in one of the two"},
    {"ConverterNameThatIsAPath",
     [](const fs::path& d) { Write(d / "qm471.conf", "[converter ../../etc]\nid=A766554433221120\n"); },
     "qm471.conf, line 1: [converter ../../etc] needs a name"},
    {"SiteNotUtf8", [](const fs::path& d) { Write(d / "qm471.conf", "[mqtt]\nbroker=mqtt://127.0.0.1\nsite=sh\xff\n"); },
     "line 3: key site must be UTF-8 text without control characters"},
    {"SiteWithAC1Control",
     [](const fs::path& d) { Write(d / "qm471.conf", "[mqtt]\nbroker=mqtt://127.0.0.1\nsite=a\xc2\x9b" "b\n"); },
     "line 3: key site must be UTF-8 text without control characters"},
    {"NameNotUtf8", [](const fs::path& d) { Write(d / "qm471.conf", "[channels]\nA_name=Bat\xe9\n"); },
     "line 2: key A_name must be UTF-8 text without control characters"},
    {"ScaleThatPublishesAsInfinity", [](const fs::path& d) { Write(d / "qm471.conf", "[channels]\nA_scale=1e308\n"); },
     "line 2: key A_scale must be a number other than 0, at most 1000000 either way"},
    {"PasswordFileIsAFifo",
     [](const fs::path& d) {
       ::mkfifo((d / "pw").c_str(), 0600);
       Write(d / "qm471.conf", "[mqtt]\nbroker=mqtt://127.0.0.1\nusername=u\npassword_file=pw\n");
     },
     "which cannot be read (it is a FIFO, not a file)"},
    {"PasswordFileIsDevZero",
     [](const fs::path& d) { Write(d / "qm471.conf", "[mqtt]\nbroker=mqtt://127.0.0.1\nusername=u\npassword_file=/dev/zero\n"); },
     "key password_file names /dev/zero, which cannot be read (it is a device, not a file)"},
    {"ConfIsAFifo", [](const fs::path& d) { ::mkfifo((d / "qm471.conf").c_str(), 0600); }, "qm471.conf: it is a FIFO, not a file"},
    {"ConfIsADanglingLink", [](const fs::path& d) { fs::create_symlink("/nonexistent/qm471.conf", d / "qm471.conf"); },
     "qm471.conf: it is a symbolic link to /nonexistent/qm471.conf, which does not exist"},
    {"ConfIsALinkLoop", [](const fs::path& d) { fs::create_symlink("qm471.conf", d / "qm471.conf"); },
     "qm471.conf: it is a symbolic link that leads round in a loop"},
    {"ConfIsA3GbSparseFile",
     [](const fs::path& d) {
       Write(d / "qm471.conf", "[channels]\n");
       fs::resize_file(d / "qm471.conf", 3ull << 30);
     },
     "qm471.conf: it is larger than 64 KiB"},
    {"EncryptedKeyFile",
     [](const fs::path& d) {
       Write(d / "c.crt", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n");
       Write(d / "c.key", "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,00\n\n"
                          "-----END RSA PRIVATE KEY-----\n");
       Write(d / "qm471.conf", "[mqtt]\nbroker=mqtts://127.0.0.1\ncert_file=c.crt\nkey_file=c.key\n");
     },
     "a key encrypted with a passphrase, which the monitor cannot ask for"},
};

class ServiceRefuses : public Hostile, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ServiceRefuses, WithItsReasonAndTheConfigurationStatus) {
  Demo();
  GetParam().make(dir_);
  Program service(dir_, {QM471D});
  const auto status = service.Wait(10s);
  ExpectExit(status, 78, service.Err());
  EXPECT_NE(service.Err().find(GetParam().says), std::string::npos) << service.Err();
  EXPECT_TRUE(Rows(dir_).empty());
}

INSTANTIATE_TEST_SUITE_P(Files, ServiceRefuses, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Hostile, AConfigFolderThatIsNotThereIsNamed) {
  Program service(dir_, {QM471D, "--config-dir", (dir_ / "nowhere").string()});
  const auto status = service.Wait(10s);
  ExpectExit(status, 78, service.Err());
  EXPECT_NE(service.Err().find("The configuration folder " + (dir_ / "nowhere").string() +
                               " (--config-dir) does not exist"),
            std::string::npos)
      << service.Err();
}

// ---- qm471d: what it must take and go on with.

TEST_F(Hostile, AByteOrderMarkAndCyrillicNamesAreTaken) {
  Demo();
  Conf("\xef\xbb\xbf[channels]\r\nA_name=\xd0\x91\xd0\xb0\xd1\x82\xd0\xb0\xd1\x80\xd0\xb5\xd1\x8f\r\n");
  Program service(dir_, {QM471D});
  ASSERT_TRUE(WaitForRows(dir_, 1)) << service.Err();
  service.Signal(SIGTERM);
  ExpectExit(service.Wait(10s), 0, service.Err());
}

TEST_F(Hostile, AWorkingFolderRemovedAndMadeAgainIsRecordedInAgain) {
  const fs::path work = dir_ / "work";
  fs::create_directories(work);
  Demo();
  Program service(dir_ / "work", {QM471D, "--config-dir", dir_.string()});
  ASSERT_TRUE(WaitForRows(work, 1)) << service.Err();
  fs::remove_all(work);
  fs::create_directories(work);
  // Made again by name, the folder gets a new record within the second.
  EXPECT_TRUE(WaitForRows(work, 1)) << service.Err();
  service.Signal(SIGTERM);
  ExpectExit(service.Wait(10s), 0, service.Err());
  EXPECT_NE(service.Err().find("The log goes on in " + work.string() + "/QM471log-"), std::string::npos) << service.Err();
}

// The folder removed and a file put in its place: the record cannot be
// made again there (not even by root), and its rows are kept. The service is
// ended before the next retry (every 5 s), so only its last flush can write
// them: into the folder made again, or, with the place still taken, with
// their loss said.
class KeptRowsAtTheEnd : public Hostile, public ::testing::WithParamInterface<bool> {};

TEST_P(KeptRowsAtTheEnd, AreWrittenOrTheirLossSaid) {
  const bool freed = GetParam();
  const fs::path work = dir_ / "work";
  fs::create_directories(work);
  Demo();
  // Three converters: each loss is said of its own converter and file.
  Conf("[converter boiler]\nid=IDA:A766554433221120\n[converter tank]\nid=IDA:2906E5D4C3B2A120\n");
  Program service(work, {QM471D, "--config-dir", dir_.string()});
  ASSERT_TRUE(WaitForRows(work, 1)) << service.Err();
  fs::remove_all(work);
  Write(work, "not a folder");
  // Until each converter's record has found its folder gone (within a
  // second, or later on a loaded machine): its rows are kept from then on.
  auto saidGone = [&] {
    const std::string err = service.Err();
    std::size_t n = 0;
    for (auto at = err.find("A new one cannot be made"); at != std::string::npos;
         at = err.find("A new one cannot be made", at + 1)) {
      ++n;
    }
    return n;
  };
  for (int i = 0; i < 200 && saidGone() < 3; ++i) std::this_thread::sleep_for(50ms);
  ASSERT_EQ(saidGone(), 3u) << service.Err();
  std::this_thread::sleep_for(500ms);  // a row or two kept after it
  if (freed) fs::remove(work);
  service.Signal(SIGTERM);
  ExpectExit(service.Wait(10s), 0, service.Err());
  if (freed) {
    EXPECT_FALSE(Rows(work).empty()) << service.Err();
    EXPECT_EQ(service.Err().find("are lost"), std::string::npos) << service.Err();
  } else {
    std::vector<std::string> lost;
    std::istringstream lines(service.Err());
    for (std::string line; std::getline(lines, line);) {
      if (line.find("and are lost: Not a directory.") != std::string::npos) lost.push_back(line);
    }
    ASSERT_EQ(lost.size(), 3u) << service.Err();
    EXPECT_NE(lost[0].find("The log's last "), std::string::npos) << lost[0];
    EXPECT_NE(lost[0].find(" rows, "), std::string::npos) << lost[0];
    EXPECT_NE(lost[0].find(", could not be written in " + work.string() + " (for QM471log-2"), std::string::npos)
        << lost[0];
    EXPECT_NE(lost[1].find(" rows of the converter boiler (IDA:A766554433221120), "), std::string::npos) << lost[1];
    EXPECT_NE(lost[1].find(" (for QM471log-boiler-2"), std::string::npos) << lost[1];
    EXPECT_NE(lost[2].find(" rows of the converter tank (IDA:2906E5D4C3B2A120), "), std::string::npos) << lost[2];
    EXPECT_NE(lost[2].find(" (for QM471log-tank-2"), std::string::npos) << lost[2];
  }
}

INSTANTIATE_TEST_SUITE_P(Folder, KeptRowsAtTheEnd, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "FreedBeforeTheEnd" : "StillTaken"); });

TEST_F(Hostile, AStoppedServiceLeavesAMarkedGapInItsRecord) {
  Demo();
  Program service(dir_, {QM471D});
  ASSERT_TRUE(WaitForRows(dir_, 1)) << service.Err();
  service.Signal(SIGSTOP);
  std::this_thread::sleep_for(7s);
  service.Signal(SIGCONT);
  std::this_thread::sleep_for(1500ms);
  service.Signal(SIGTERM);
  ExpectExit(service.Wait(10s), 0, service.Err());
  const auto rows = Rows(dir_);
  std::size_t stop = rows.size();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].find(",stop,") != std::string::npos) stop = i;
  }
  ASSERT_LT(stop + 1, rows.size()) << "no stop row before the end";
  EXPECT_NE(rows[stop].find("no readings for"), std::string::npos) << rows[stop];
  EXPECT_NE(rows[stop].find("the monitor was stopped or held up"), std::string::npos) << rows[stop];
  EXPECT_NE(rows[stop + 1].find(",resume,"), std::string::npos) << rows[stop + 1];
}

// ---- qm471-plot: odd things named like a record, and broken records: what
// is left is drawn, and a picture with nothing left is said and not made.

struct PlotCase {
  const char* name;
  std::function<void(const fs::path& dir)> make;
  const char* says;  // a part of what it says on standard error
  bool nothingElse = false;  // no readings left to draw: no picture, status 1
};
void PrintTo(const PlotCase& c, std::ostream* os) { *os << c.name; }

const PlotCase kPlotCases[] = {
    {"AFolderNamedLikeARecord", [](const fs::path& d) { fs::create_directory(d / "QM471log-20261224-000000.csv"); },
     "QM471log-20261224-000000.csv: cannot be read (it is a folder, not a file)", true},
    {"AFifoNamedLikeARecord", [](const fs::path& d) { ::mkfifo((d / "QM471log-20261224-000000.csv").c_str(), 0600); },
     "cannot be read (it is a FIFO, not a file)", true},
    {"ALinkToDevZeroNamedLikeARecord",
     [](const fs::path& d) { fs::create_symlink("/dev/zero", d / "QM471log-20261224-000000.csv"); },
     "cannot be read (it is a device, not a file)", true},
    {"ARecordEndingInMegabytesOfNuls",
     [](const fs::path& d) {
       Write(d / "QM471log-20261224-000000.csv", std::string(kHeader) + kRow + std::string(64 << 20, '\0'));
     },
     "line 3: a line longer than any record's row; read as far as line 2"},
    {"VoltsBeyondAnyReading",
     [](const fs::path& d) {
       Write(d / "QM471log-20261224-000000.csv",
             std::string(kHeader) + kRow +
                 "2026-12-24T14:03:12.645+01:00,reading,50,100,150,200,1e308,2.00,3.00,4.00,S,M,M,M,\n");
     },
     "line 3: a reading whose volts are beyond any reading; read as far as line 2"},
    {"ItsSettingsNameAFifo",
     [](const fs::path& d) {
       Write(d / "QM471log-20261224-000000.csv", std::string(kHeader) + kRow);
       ::mkfifo((d / "pw").c_str(), 0600);
       Write(d / "qm471.conf", "[mqtt]\nbroker=mqtt://127.0.0.1\nusername=u\npassword_file=pw\n");
     },
     "(it is a FIFO, not a file); the channels are drawn under their letters"},
};

class PlotMeets : public Hostile, public ::testing::WithParamInterface<PlotCase> {};

TEST_P(PlotMeets, ItSaysWhatItCouldNotReadAndDrawsTheRest) {
  const fs::path records = dir_ / "records";
  fs::create_directories(records);
  GetParam().make(records);
  Program plot(dir_, {QM471_PLOT, records.string(), "--png", (dir_ / "out.png").string(), "--size", "400x300"});
  ExpectExit(plot.Wait(20s), GetParam().nothingElse ? 1 : 0, plot.Err());
  EXPECT_NE(plot.Err().find(GetParam().says), std::string::npos) << plot.Err();
  EXPECT_EQ(fs::exists(dir_ / "out.png"), !GetParam().nothingElse);
  if (GetParam().nothingElse) EXPECT_NE(plot.Err().find("no readings of the converter"), std::string::npos) << plot.Err();
}

INSTANTIATE_TEST_SUITE_P(Files, PlotMeets, ::testing::ValuesIn(kPlotCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
