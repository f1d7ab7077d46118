// qm471-scan against both serial emulators: each failure's message and exit
// status, and wrong arguments. (What it lists and writes on every adapter is
// in the adapter contract.)

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <fstream>

#include "../adapters/AdapterFixture.h"
#include "../support/WithoutAccess.h"
#include "config/Settings.h"
#include "scan/Scan.h"
#include "tmex/Crc.h"

namespace {

// An ID text with its CRC8 made right (or wrong on purpose).
std::string Id(const std::string& tail14, bool goodCrc = true) {
  // The "00" holds the checksum's place: the text runs from rom[7] down to rom[0], so the 14 given
  // digits fill rom[6] to rom[0].
  tmex::Rom rom = *tmex::RomFromText("00" + tail14);
  rom[7] = tmex::Crc8(std::span<const uint8_t>(rom.data(), 7));
  if (!goodCrc) rom[7] ^= 0x5A;
  return tmex::RomToText(rom);
}

// The last two digits, 28, are the family code in rom[0]; a DS2450 has 20 there, so the scan can't
// take this device for a converter.
const std::string kThermometer = Id("0000041A2B3C28");

// Runs its tests once per adapter kind, each in an empty working directory of its own, so that a
// file the scan writes shows up.
class Scan : public AdapterFixture, public ::testing::WithParamInterface<AdapterKind> {
 protected:
  void SetUp() override {
    kind = GetParam();
    saved_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() / ("qm471-scan-" + std::to_string(::getpid()) + "-" +
                                                     AdapterName(kind) + std::to_string(counter_++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    // Back out first: the next SetUp calls current_path(), which throws if the working directory
    // has been deleted.
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(dir_);
  }
  void Devices(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) options.also.push_back(*tmex::RomFromText(id));
  }
  // Puts port and type before the extra arguments and empties both streams, so that err holds this
  // run's words alone.
  int Run(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{std::to_string(kPort), std::to_string(Type())};
    args.insert(args.end(), extra.begin(), extra.end());
    out.str("");
    err.str("");
    return scan::Run(args, driver, out, err);
  }
  static bool IniHere() { return std::filesystem::exists("QM471ini.txt"); }

  std::ostringstream out, err;
  std::filesystem::path saved_, dir_;
  static inline int counter_ = 0;
};

// Makes a serial line on which nobody replies: the slave side's path goes into `path`, and the
// master side is returned. The caller keeps it open while the path is in use, then closes it.
int OpenQuietPty(std::string& path) {
  const int fd = ::posix_openpt(O_RDWR | O_NOCTTY);
  ::grantpt(fd);
  ::unlockpt(fd);
  char name[128] = {};
  ::ptsname_r(fd, name, sizeof name);
  path = name;
  return fd;
}

// Each failure: exit 1, its own words, and no file.
TEST_P(Scan, EachFailureSaysWhatToDoAndWritesNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* says;
  };
  // These outlive the arrange lambdas, which fill them by reference: the silent terminal, the busy
  // port and the lost access must last until Run has returned.
  int quiet = -1;
  tmex::Driver holder;
  std::unique_ptr<WithoutAccess> locked;
  const Case cases[] = {
      {"PortMissing", [&] { driver.SetPortDevice(kPort, (dir_ / "ttyUSB9").string()); }, "does not exist: plug the adapter in"},
      {"PortBusy",
       [&] {
         // A second Driver in this same process takes the port by opening a session on it, before
         // the scan's own driver tries.
         StartEmulator();
         holder.SetPortDevice(kPort, emu->Path());
         holder.TMSetup(holder.TMExtendedStartSession(kPort, Type(), 0));
       },
       "another program holds"},
      {"NoPermission",
       [&] {
         StartEmulator();
         locked = std::make_unique<WithoutAccess>(emu->Path());
       },
       "join the dialout group"},
      {"NoAdapterAnswering",
       [&] {
         std::string path;
         quiet = OpenQuietPty(path);
         driver.SetPortDevice(kPort, path);
       },
       "answers on"},
      {"EmptyNet",
       [&] {
         options.deviceGone = true;
         StartEmulator();
       },
       "nothing on the 1-Wire net answers"},
      {"ShortedNet",
       [&] {
         StartEmulator();
         std::lock_guard lock(emu->Net().Mutex());
         emu->Net().SetShorted(true);
       },
       "the 1-Wire net is shorted"},
      {"NoConverter",
       [&] {
         options.deviceGone = true;
         Devices({kThermometer});
         StartEmulator();
       },
       "no DS2450 on the net; nothing written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture: without this, deviceGone from EmptyNet would still be set in
    // ShortedNet.
    options = {};
    emu.reset();
    c.arrange();
    EXPECT_EQ(Run({"--write"}), 1);
    locked.reset();
    EXPECT_NE(err.str().find(c.says), std::string::npos) << err.str();
    EXPECT_FALSE(IniHere());
    if (quiet >= 0) ::close(quiet);
    quiet = -1;
    holder.SetPortDevice(kPort, "");  // lets go of a held port
  }
}

// The adapter by its own path, as a user without root has it: listed and
// written as port 0 with [port] device= in a new qm471.conf; beside an
// existing one, the lines to add are said and the file stays.
TEST_P(Scan, TheAdaptersOwnPathIsScannedAndWrittenAsTheDevice) {
  StartEmulator();
  const std::string path = emu->Path();
  tmex::Driver own;  // no port pointed anywhere beforehand
  auto scanDevice = [&](std::vector<std::string> more) {
    std::vector<std::string> args{"--device", path, std::to_string(Type())};
    args.insert(args.end(), more.begin(), more.end());
    out.str("");
    err.str("");
    return scan::Run(args, own, out, err);
  };
  ASSERT_EQ(scanDevice({}), 0) << err.str();
  EXPECT_NE(out.str().find("IDA:0D00000007A35120  family 20  DS2450 quad A/D converter  CRC ok"), std::string::npos)
      << out.str();
  ASSERT_EQ(scanDevice({"--write"}), 0) << err.str();
  std::ifstream ini("QM471ini.txt");
  std::string line1, line2, line3, line4;
  std::getline(ini, line1);
  std::getline(ini, line2);
  std::getline(ini, line3);
  std::getline(ini, line4);
  EXPECT_EQ(line2.substr(0, 1), "0");
  EXPECT_EQ(line3.substr(0, 1), std::to_string(Type()));
  std::ifstream conf("qm471.conf");
  const std::string written((std::istreambuf_iterator<char>(conf)), {});
  EXPECT_EQ(written, "[port]\ndevice=" + path + "\n");
  Settings settings;
  std::string refusal;
  ASSERT_TRUE(ReadSettings("qm471.conf", settings, refusal)) << refusal;
  EXPECT_EQ(settings.device, path);

  std::filesystem::remove("QM471ini.txt");
  std::ofstream("qm471.conf", std::ios::trunc) << "[port]\nspeed=overdrive\n";
  ASSERT_EQ(scanDevice({"--write"}), 0) << err.str();
  EXPECT_NE(out.str().find("qm471.conf is already here and stays as it is; for qm471d to read the adapter's device, "
                           "add to it:\n\n[port]\ndevice=" + path + "\n"),
            std::string::npos)
      << out.str();
  std::ifstream kept("qm471.conf");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "[port]\nspeed=overdrive\n");
}

TEST_P(Scan, WrongArgumentsExitWithTwo) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"0"}, {"x", "5"}, {"0", "5", "7"}, {"0", "5", "--id", "12"},
        {"0", "5", "--id"}, {"0", "5", "--loud"}, {"0", "5", "--id", "0D00000007A35120"},
        {"--device", "dev/ttyUSB1", "5"}, {"--device", "/dev/ttyUSB1", "0", "5"}, {"--device", "/dev/ttyUSB1"}}) {
    err.str("");
    EXPECT_EQ(scan::Run(args, driver, out, err), 2) << ::testing::PrintToString(args);
    EXPECT_FALSE(err.str().empty());
  }
  out.str("");
  EXPECT_EQ(scan::Run({"--help"}, driver, out, err), 0);
  EXPECT_EQ(out.str(), scan::kUsage);
}

INSTANTIATE_TEST_SUITE_P(Adapters, Scan, ::testing::Values(AdapterKind::kDs9097U, AdapterKind::kDs9097E),
                         [](const auto& info) { return AdapterName(info.param); });

// The first start's serial ports as the machine has them: a port without a
// UART behind it (a pseudo-terminal here, as a /dev/ttyS the kernel lists
// for a chip that is not there) gets no byte, nor does a port another
// program holds, nor one that is not there.
class FirstStartPorts : public AdapterFixture {
 protected:
  void SetUp() override {
    kind = AdapterKind::kDs9097U;
    StartEmulator();
    link_ = std::filesystem::temp_directory_path() / ("qm471-ttyS2-" + std::to_string(::getpid()));
    // A link left by an earlier process with the same ID would make create_symlink throw.
    std::filesystem::remove(link_);
    std::filesystem::create_symlink(emu->Path(), link_);
  }
  void TearDown() override {
    // Guards more than a missing child: kill(-1) would signal every process this user may signal,
    // and kill(0) the whole process group.
    if (holder_ > 0) {
      ::kill(holder_, SIGKILL);
      ::waitpid(holder_, nullptr, 0);
    }
    std::filesystem::remove(link_);
  }
  // Another program opens the port and keeps it open.
  void HoldInAnotherProgram() {
    // The child reports through the pipe once it has tried to open the port, so the caller goes on
    // only when the port is held; the child then sleeps until TearDown kills it.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    holder_ = ::fork();
    if (holder_ == 0) {
      const int fd = ::open(emu->Path().c_str(), O_RDWR | O_NOCTTY);
      const char byte = fd >= 0 ? 1 : 0;
      [[maybe_unused]] const ssize_t n = ::write(ready[1], &byte, 1);
      ::pause();
      _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_EQ(byte, 1);
    ::close(ready[0]);
    ::close(ready[1]);
  }

  std::filesystem::path link_;
  pid_t holder_ = -1;
};

TEST_F(FirstStartPorts, APortWithoutAUartIsNotProbed) {
  // Nobody holds it, so the refusal on the next line has another cause.
  EXPECT_FALSE(tmex::HeldByAnotherProgram(link_.string()));
  EXPECT_FALSE(tmex::SerialPortToProbe(link_.string()));
  // Its place among the ports the first start looks at: port 3 is /dev/ttyS2.
  driver.SetPortDevice(3, link_.string());
  // Keeps the scan off the machine's real serial ports.
  for (int16_t port : {0, 1, 2, 4, 5, 6, 7, 8, 9}) driver.SetPortDevice(port, "/nonexistent/qm471-port");
  std::vector<std::string> problems;
  EXPECT_TRUE(scan::LookForConverters(driver, problems, {false, nullptr, tmex::SerialPortToProbe}).empty());
  EXPECT_TRUE(problems.empty());
  // Finding no converter isn't enough: the port must not have been written to.
  EXPECT_EQ(emu->BytesIn(), 0u);
}

TEST_F(FirstStartPorts, APortAnotherProgramHoldsIsNotProbed) {
  HoldInAnotherProgram();
  EXPECT_TRUE(tmex::HeldByAnotherProgram(link_.string()));
  // Held under either name: the child opened the terminal's own path, and link_ merely points to
  // it.
  EXPECT_TRUE(tmex::HeldByAnotherProgram(emu->Path()));
  EXPECT_FALSE(tmex::SerialPortToProbe(link_.string()));
}

TEST(FirstStartPortsMissing, APortThatIsNotThereIsNotProbed) {
  // A missing path counts as neither fit to probe nor held.
  EXPECT_FALSE(tmex::SerialPortToProbe("/nonexistent/ttyS9"));
  EXPECT_FALSE(tmex::HeldByAnotherProgram("/nonexistent/ttyS9"));
}

}  // namespace
