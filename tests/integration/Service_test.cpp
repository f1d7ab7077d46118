// qm471d's whole program on the DS9097U emulator for what does not depend
// on the adapter: a refused configuration, a problem that lasts, SIGHUP, and
// the adapter's device named in qm471.conf (by both programs).

#include <algorithm>
#include <csignal>
#include <fstream>
#include <map>
#include <set>

#include "../support/PluggedAdapter.h"
#include "../support/WindowFixture.h"
#include "ds2450/Adc.h"
#include "tmex/net/Net.h"
#include "ServiceRun.h"
#include "app/Program.h"
#include "daemon/JournalToolkit.h"

namespace {

constexpr int16_t kPort = 4;
// IDs are written with the ROM's last byte first, so the DS2450's family code, 20, stands at the
// end.
constexpr const char* kRightId = "0D00000007A35120";
constexpr const char* kWrongId = "7F000000001B4A20";  // a DS2450 that is not there

// Builds the expected text with the program's own message function, from a state that is zero but
// for the ID, so a change of wording needs no change here.
std::string NotAnswering(const char* id) {
  MonitorState st{};
  st.ChipIdText = id;
  return NotAnsweringMessage(st);
}

// Plugs in a converter with known inputs before each test but writes no configuration: each test
// puts its own files in the temporary folder before it calls Run.
class Service : public ::testing::Test {
 protected:
  void SetUp() override {
    // A count is a step of 0.02 V, so these inputs read as 50, 100, 150 and 200, the numbers the
    // tests wait for.
    adapter_.options.inputs = {1.0, 2.0, 3.0, 4.0};
    adapter_.Plug();
    adapter_.Bind(driver_, kPort);
  }
  // The new voltages go in through the options between a pull and a plug, so the running program
  // can meet a missing adapter in between and record a fault before the new counts.
  void SetInputs(std::array<double, 4> volts) {
    adapter_.Pull();
    adapter_.options.inputs = volts;
    adapter_.Plug();
  }

  // Members are destroyed in reverse order: the driver goes before the adapter bound to it, and
  // the folder goes last.
  TempWorkDir dir_{"service"};
  PluggedAdapter adapter_{"service"};
  tmex::Driver driver_;
  ServiceRun run_;
};

struct Refusal {
  const char* name;
  // nullptr leaves the file out altogether, which is a different case from an empty file.
  const char* ini;        // QM471ini.txt, or nullptr for none
  const char* settings;   // qm471.conf, or nullptr for none
  std::vector<std::string> lines;  // the journal's, priority and all
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// struct's raw contents.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class ServiceRefusal : public Service, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ServiceRefusal, EndsWithExit78AndEachMessageOnOneLineWithoutTouchingTheAdapter) {
  const Refusal& r = GetParam();
  if (r.ini != nullptr) std::ofstream("QM471ini.txt", std::ios::binary) << r.ini;
  if (r.settings != nullptr) std::ofstream("qm471.conf", std::ios::binary) << r.settings;
  EXPECT_EQ(run_.Run(driver_, [](int, const Reading&) { ADD_FAILURE() << "a reading ran"; }),
            kExitConfig);
  // The whole journal is compared, not the lines of one priority, so an extra line of another
  // priority or a message broken over two lines fails too.
  EXPECT_EQ(run_.journal, r.lines);
  EXPECT_TRUE(ServiceRun::Records().empty());
  EXPECT_EQ(driver_.PortTraffic(kPort).roundTrips, 0u);
}

// The settings cases below keep this string's c_str(), so it must stay unchanged and live as long
// as they do. It is valid, which leaves qm471.conf as the only reason to refuse.
const std::string kGoodIni = "aaQM471ini.txt file\r\n4 port\r\n5 type\r\nIDA:0D00000007A35120\r\n";

INSTANTIATE_TEST_SUITE_P(
    Files, ServiceRefusal,
    ::testing::Values(
        Refusal{"NoIniFile", nullptr, nullptr,
                {"<3>Unlike most programs from Quillmere Software, an .ini file is needed. It must be called "
                 "QM471ini.txt and be in the same folder as QM471.exe",
                 "<3>The ini file must consist of the following....  aaQM471ini.txt file 2 <-1st char determines "
                 "port where adapter is. 5 <-1st char determines adapter type (see next msg) IDA:<followed by 16 "
                 "digit id of DS2450, counter>",
                 "<3>For adapter type in ini file:      5 for DS9097U      1 for DS9097E  Program will now "
                 "terminate."}},
        Refusal{"IdTooShort", "aaQM471ini.txt file\r\n4 port\r\n5 type\r\nIDA:0D00000007A351\r\n", nullptr,
                {"<3>Fourth line of ini file must be 20 characters long. (Put no space after \"IDA:\") Program "
                 "will terminate"}},
        Refusal{"WrongHeader", "QM471ini.txt\r\n4\r\n5\r\nIDA:0D00000007A35120\r\n", nullptr,
                {"<3>1st line of ini file must be: \"aaQM471ini.txt file\"  Program will terminate"}},
        Refusal{"SettingsKeyUnknown", kGoodIni.c_str(), "[port]\ndevice=/dev/ttyUSB1\nbaud=9600\n",
                {"<3>qm471.conf, line 3: key baud is not a key of [port] (they are device and speed). Program "
                 "will terminate"}},
        Refusal{"SettingsSpeedUnknown", kGoodIni.c_str(), "[port]\nspeed=fast\n",
                {"<3>qm471.conf, line 2: key speed must be standard or overdrive. Program will terminate"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Service, AProblemThatLastsIsOneLineAndOneFaultRow) {
  dir_.WriteIni(std::to_string(kPort), "5", kWrongId);
  run_.Run(driver_, [](int tick, const Reading&) {
    // The program runs in this process, so the signal goes to the test itself. By the twelfth
    // failed reading, a message or row repeated per reading would show up as extra entries.
    if (tick == 12) ::kill(::getpid(), SIGTERM);
  });
  EXPECT_EQ(run_.Lines("<3>"), (std::vector<std::string>{NotAnswering(kWrongId)}));
  const auto files = ServiceRun::Records();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ServiceRun::Events(files[0]), (std::vector<std::string>{"fault"}));
}

// An adapter that is not plugged in: the driver's code and, beside it, the
// adapter table's words for it, as the scan says them.
TEST_F(Service, AMissingAdapterIsSaidInTheAdapterTablesWords) {
  adapter_.Pull();
  dir_.WriteIni(std::to_string(kPort), "5", kRightId);
  run_.Run(driver_, [](int tick, const Reading&) {
    if (tick == 3) ::kill(::getpid(), SIGTERM);
  });
  const std::vector<std::string> errors = run_.Lines("<3>");
  ASSERT_FALSE(errors.empty()) << ::testing::PrintToString(run_.journal);
  const std::string device = driver_.PortDevice(kPort, 5);
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [&](const std::string& line) {
    return line.find("reported problem:  -20 at location115 \u2014 " + device + " does not exist: plug the adapter in") !=
           std::string::npos;
  })) << ::testing::PrintToString(run_.journal);
}

TEST_F(Service, SighupGoesOnInANewFileWithoutARowLost) {
  dir_.WriteIni(std::to_string(kPort), "5", kRightId);
  bool hungUp = false;
  bool changed = false;
  run_.Run(driver_, [&](int, const Reading& reading) {
    // The flags make three phases, each entered once; without hungUp, every further reading of the
    // same counts would send another SIGHUP.
    if (!hungUp && reading.counts == std::array<int32_t, 4>{50, 100, 150, 200}) {
      ::kill(::getpid(), SIGHUP);
      hungUp = true;
    } else if (hungUp && !changed && ServiceRun::Records().size() == 2) {
      // The inputs change only when the second file exists, so the row with the new counts cannot
      // land in the first.
      SetInputs({4.0, 3.0, 2.0, 1.0});
      changed = true;
    } else if (changed && reading.counts == std::array<int32_t, 4>{200, 150, 100, 50}) {
      ::kill(::getpid(), SIGTERM);
    }
  });
  EXPECT_FALSE(run_.timedOut);
  const auto files = ServiceRun::Records();
  ASSERT_EQ(files.size(), 2u);
  ASSERT_EQ(files[0].size(), 1u);
  EXPECT_EQ(ServiceRun::Counts(files[0][0]), "50 100 150 200");
  // The new inputs came once through a pull: a fault, then their row.
  ASSERT_FALSE(files[1].empty());
  // Only the last row is checked, because a fault row can come before it.
  EXPECT_EQ(ServiceRun::Counts(files[1].back()), "200 150 100 50");
  std::size_t recording = 0;  // where each file is
  for (const std::string& line : run_.Lines("<6>")) recording += line.rfind("Recording to ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(recording, 2u);
}

// Both programs take the adapter's device from qm471.conf: the port digit's
// own device is one that does not exist.
class DeviceFromSettings : public Service {
 protected:
  void SetUp() override {
    Service::SetUp();
    // Set after the base's Bind on the same port, so the adapter can be reached only through
    // device= in the settings.
    driver_.SetPortDevice(kPort, "/nonexistent/qm471-port");
    dir_.WriteIni(std::to_string(kPort), "5", kRightId);
    std::ofstream("qm471.conf") << "[port]\ndevice=" << adapter_.Port().string() << "\n";
  }
  // The window shows the inputs' first count, then is quit, without a box.
  void ExpectTheWindowReadsItsInputs() {
  bool read = false;
  BoxCloser closer([&] {
    TQM471f1* w = MainWindow();
    // The hook runs repeatedly, also before the window exists and before its first reading; 1.0 V
    // / 0.02 gives the 50 it waits for.
    if (w == nullptr || w->laADCa()->text() != "50") return;
    read = true;
    w->buQuit()->click();
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(0); });
  guard.start(20000);
  EXPECT_EQ(RunProgram(driver_), 0);
  // The guard also ends the program with 0, so the exit status alone does not tell a reading from
  // a timeout.
  EXPECT_TRUE(read);
  EXPECT_TRUE(closer.boxes.empty()) << closer.boxes.join("|").toStdString();
  }
};

TEST_F(DeviceFromSettings, TheServiceReadsThroughIt) {
  run_.Run(driver_, [](int, const Reading& reading) {
    if (reading.intact && reading.counts == std::array<int32_t, 4>{50, 100, 150, 200}) ::kill(::getpid(), SIGTERM);
  });
  EXPECT_FALSE(run_.timedOut) << ::testing::PrintToString(run_.journal);
  // A refused configuration would end the run without a timeout as well, but would leave a "<3>"
  // line.
  EXPECT_TRUE(run_.Lines("<3>").empty());
}

TEST_F(DeviceFromSettings, TheWindowReadsThroughIt) { ExpectTheWindowReadsItsInputs(); }

// The simulated adapter holds the converters qm471.conf names: the service
// reads each into its own record, and a reload that changes the sections
// keeps the running ones until the next start, saying so.
TEST_F(Service, OnTheSimulatedNetEachConverterOfTheSectionsIsRead) {
  // Type 9 selects the simulated adapter, so the plugged one plays no part here.
  dir_.WriteIni("1", "9", kRightId);
  const std::string sections = "[converter boiler]\nid=A766554433221120\n[converter tank]\nid=2906E5D4C3B2A120\n";
  std::ofstream("qm471.conf") << sections;
  // Keyed by converter ID, so three entries mean that each converter has given at least one intact
  // reading.
  std::map<std::string, Counts> read;
  bool reloaded = false;
  int after = 0;
  run_.Run(driver_, [&](int, const Reading& reading) {
    if (reading.intact) read[reading.converter] = reading.counts;
    if (!reloaded && read.size() == 3) {
      // The temporary stream closes at the end of this statement, so the new file is complete
      // before SIGHUP asks for it.
      std::ofstream("qm471.conf", std::ios::trunc) << "[converter boiler]\nid=A766554433221120\n";
      ::kill(::getpid(), SIGHUP);
      reloaded = true;
      // Emptied so that all three, the tank with its section now gone included, must be read again
      // after the signal.
      read.clear();
    } else if (reloaded && read.size() == 3 && ++after == 3) {
      ::kill(::getpid(), SIGTERM);
    }
  });
  EXPECT_FALSE(run_.timedOut) << ::testing::PrintToString(run_.journal);
  EXPECT_TRUE(run_.Lines("<3>").empty()) << ::testing::PrintToString(run_.journal);
  // Needed before the lookups below, since operator[] would quietly add zero counts for a
  // converter that is missing.
  ASSERT_EQ(read.size(), 3u);
  // Their demo signals apart in time: not three copies of one reading.
  EXPECT_NE(read[kRightId], read["A766554433221120"]);
  EXPECT_NE(read["A766554433221120"], read["2906E5D4C3B2A120"]);
  EXPECT_EQ(run_.Lines("<4>"), (std::vector<std::string>{
                                   "qm471.conf: the [converter] sections change at the next start (systemctl restart qm471d); "
                                   "the running converters stay."}));
  // Without a name, only files with a date right after the prefix count, so the boiler's and the
  // tank's cannot stand in for the first converter's.
  EXPECT_FALSE(ServiceRun::Records().empty());
  EXPECT_FALSE(ServiceRun::Records(nullptr, "boiler", "A766554433221120").empty());
  EXPECT_FALSE(ServiceRun::Records(nullptr, "tank", "2906E5D4C3B2A120").empty());
}

// speed= is taken at the start: the simulated net's converters go to
// overdrive, and a reload that asks for standard speed leaves them there,
// saying so.
TEST_F(Service, AReloadKeepsTheRunningSpeed) {
  dir_.WriteIni("1", "9", kRightId);
  const std::string sections = "[converter boiler]\nid=A766554433221120\n";
  std::ofstream("qm471.conf") << "[port]\nspeed=overdrive\n" << sections;
  // Gives one letter per converter on the net, "OO" when both are at overdrive. The net's mutex is
  // held while the converters are looked at.
  auto atOverdrive = [this] {
    const auto net = driver_.SimulatedNet(1);
    if (net == nullptr) return std::string("no net");
    std::lock_guard lock(net->Mutex());
    std::string speeds;
    for (const auto& slave : net->Slaves()) speeds += slave->At() == tmex::net::Speed::kOverdrive ? "O" : "S";
    return speeds;
  };
  std::set<std::string> read;
  std::vector<std::string> speeds;
  bool reloaded = false;
  run_.Run(driver_, [&](int, const Reading& reading) {
    if (reading.intact) read.insert(reading.converter);
    // A round is complete when both converters have been read intact; the speeds are sampled once
    // per round, and the set is then emptied for the next.
    if (read.size() < 2) return;
    speeds.push_back(atOverdrive());
    read.clear();
    if (!reloaded) {
      // The sections are written back unchanged, so the speed is the only difference and only its
      // warning may appear.
      std::ofstream("qm471.conf", std::ios::trunc) << "[port]\nspeed=standard\n" << sections;
      ::kill(::getpid(), SIGHUP);
      // The first sample comes before the reload and the next three after the signal; the fourth
      // ends the run.
      reloaded = true;
    } else if (speeds.size() == 4) {
      ::kill(::getpid(), SIGTERM);
    }
  });
  EXPECT_FALSE(run_.timedOut) << ::testing::PrintToString(run_.journal);
  EXPECT_TRUE(run_.Lines("<3>").empty()) << ::testing::PrintToString(run_.journal);
  EXPECT_EQ(speeds, std::vector<std::string>(4, "OO"));
  EXPECT_EQ(run_.Lines("<4>"), (std::vector<std::string>{
                                   "qm471.conf: speed= changes at the next start (systemctl restart qm471d); "
                                   "the running speed stays."}));
}

// The window stays one converter: the sections are checked, and nothing
// of them is read or said.
TEST_F(DeviceFromSettings, TheWindowReadsItsOwnConverterBesideSections) {
  // Appended, because truncating would drop the device= line from SetUp and leave the window with
  // the port's nonexistent device.
  std::ofstream("qm471.conf", std::ios::app) << "[converter boiler]\nid=A766554433221120\n";
  ExpectTheWindowReadsItsInputs();
}

}  // namespace
