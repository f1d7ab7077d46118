#pragma once
// What every adapter type gives the driver alike, on the adapter rig of the
// fault scenarios: resets with and without a device and shorted, a hung
// adapter's codes and its recovery, and an unplug's codes at once with a
// replug working without a restart. The
// adapters' test files instantiate it with their rigs.

#include <chrono>
#include <mutex>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "../support/NameDevice.h"
#include "../support/OverdriveCycle.h"
#include "../support/RecordingToolkit.h"
#include "core/Clock.h"
#include "ds2450/Adc.h"
#include "FaultRecovery.h"
#include "config/IniFile.h"
#include "config/Settings.h"
#include "scan/Scan.h"
#include "tmex/Crc.h"
#include "tmex/ResultCodes.h"

namespace fault_recovery {

class AdapterContract : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { Start(); }
  void Start() {
    rig_ = MakeRig(GetParam(), options_, driver_);
    rig_->Plug();
  }
  int32_t Session() {
    const int32_t h = driver_.TMExtendedStartSession(rig_->Port(), rig_->Type(), 0);
    EXPECT_GE(h, 1);
    return h;
  }
  void SetShorted(bool shorted) {
    std::lock_guard lock(rig_->Net().Mutex());
    rig_->Net().SetShorted(shorted);
  }

  // The rig made anew with more devices on the net beside the converter.
  void WithDevices(const std::vector<std::string>& ids) {
    for (const std::string& id : ids) options_.also.push_back(*tmex::RomFromText(id));
    driver_.ClosePorts();
    rig_.reset();
    Start();
  }
  int Run(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{std::to_string(rig_->Port()), std::to_string(rig_->Type())};
    args.insert(args.end(), extra.begin(), extra.end());
    out_.str("");
    err_.str("");
    return scan::Run(args, driver_, out_, err_);
  }
  std::string LastLine() const {
    std::string text = out_.str();
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text.substr(text.rfind('\n') + 1);
  }
  // What the emulator traces on stderr while `work` runs on a fresh rig;
  // the rig is closed before the trace is taken, so its last lines are in.
  template <typename Work>
  std::string CapturedTrace(Work work) {
    driver_.ClosePorts();
    rig_.reset();
    std::fflush(stderr);
    const int saved = ::dup(2);
    FILE* captured = std::tmpfile();
    ::dup2(::fileno(captured), 2);
    Start();
    work();
    driver_.ClosePorts();
    rig_.reset();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::rewind(captured);
    std::string trace;
    for (char buffer[4096]; std::fgets(buffer, sizeof buffer, captured) != nullptr;) trace += buffer;
    std::fclose(captured);
    return trace;
  }
  static std::string IniText() {
    std::ifstream in("QM471ini.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  TempWorkDir dir_{"contract"};
  std::ostringstream out_, err_;
  emulator::Options options_;
  std::unique_ptr<AdapterRig> rig_;  // outlives the driver, which talks to it as it closes
  tmex::Driver driver_;
};

TEST_P(AdapterContract, ResetsWithAndWithoutADeviceAndShorted) {
  const int32_t h = Session();
  ASSERT_EQ(driver_.TMSetup(h), 1);
  EXPECT_EQ(driver_.TMTouchReset(h), tmex::kPresence);
  rig_->SetDeviceGone(true);
  EXPECT_EQ(driver_.TMTouchReset(h), tmex::kNoPresence);
  rig_->SetDeviceGone(false);
  SetShorted(true);
  EXPECT_EQ(driver_.TMTouchReset(h), tmex::kShortCircuit);
  SetShorted(false);
  EXPECT_EQ(driver_.TMTouchReset(h), tmex::kPresence);
}

TEST_P(AdapterContract, UnplugGivesCodesAtOnceAndReplugWorksWithoutARestart) {
  int32_t h = Session();
  ASSERT_EQ(driver_.TMSetup(h), 1);
  rig_->Unplug();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(driver_.TMTouchReset(h), tmex::kErrPortLost);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));  // not after a timeout
  h = Session();
  EXPECT_EQ(driver_.TMSetup(h), tmex::kErrPortMissing);
  rig_->Plug();
  h = Session();
  EXPECT_EQ(driver_.TMSetup(h), 1);
  EXPECT_EQ(driver_.TMTouchReset(h), tmex::kPresence);
}

// Read Memory through the driver's bytes: channel A's control bytes at
// power-on, after the converter was selected by its ID.
TEST_P(AdapterContract, BytesReadTheConvertersMemory) {
  const int32_t h = Session();
  ASSERT_EQ(driver_.TMSetup(h), 1);
  std::array<uint8_t, 15362> buffer{};
  ASSERT_EQ(NameDevice(driver_, h, buffer, kRightId), 1);
  ASSERT_EQ(driver_.TMStrongAccess(h, buffer.data()), 1);
  for (int16_t b : {0xAA, 0x08, 0x00}) ASSERT_EQ(driver_.TMTouchByte(h, b), b);
  EXPECT_EQ(driver_.TMTouchByte(h, 0xFF), 0x08);
  EXPECT_EQ(driver_.TMTouchByte(h, 0xFF), 0x8C);
}

// A hung adapter: the timeout's code, bounded; then at once, as the adapter
// is dropped; and the next session finds it again once it answers.
TEST_P(AdapterContract, SilentAdapterTimesOutAndTheNextSessionRecovers) {
  int32_t h = Session();
  ASSERT_EQ(driver_.TMSetup(h), 1);
  rig_->SetSilent(true);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(driver_.TMTouchReset(h), tmex::kErrAdapterTimeout);
  EXPECT_EQ(driver_.TMTouchByte(h, 0xFF), tmex::kErrAdapterTimeout);  // at once: dropped
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));  // bounded, no hang
  rig_->SetSilent(false);
  driver_.TMEndSession(h);
  h = Session();
  EXPECT_EQ(driver_.TMSetup(h), 1);
  EXPECT_EQ(driver_.TMTouchReset(h), tmex::kPresence);
}

// An ID text with its CRC8 made right (or wrong on purpose).
inline std::string IdWithCrc(const std::string& tail14, bool goodCrc = true) {
  tmex::Rom rom = *tmex::RomFromText("00" + tail14);
  rom[7] = tmex::Crc8(std::span<const uint8_t>(rom.data(), 7));
  if (!goodCrc) rom[7] ^= 0x5A;
  return tmex::RomToText(rom);
}

// qm471-scan on a net of five: every device once, with its family and
// whether its ID is sound; nothing written; on the adapters with a search
// of their own, a handful of exchanges per device.
TEST_P(AdapterContract, TheScanListsEveryDeviceWithItsIdFamilyAndCrc) {
  const std::string second = IdWithCrc("000000001B4A20"), thermometer = IdWithCrc("0000041A2B3C28"),
                    serial = IdWithCrc("00000A0B0C0D01"), bad = IdWithCrc("000000CAFE0012", false);
  WithDevices({second, thermometer, serial, bad});
  ASSERT_EQ(Run(), 0) << err_.str();
  std::vector<std::string> lines;
  std::istringstream in(out_.str());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 6u) << out_.str();
  EXPECT_EQ(lines.back().rfind("5 devices on ", 0), 0u) << lines.back();
  lines.pop_back();
  std::sort(lines.begin(), lines.end());
  // On an adapter with several channels each line ends with the device's.
  const std::optional<int> channel = rig_->ConverterChannel();
  const std::string tail = channel ? "  channel " + std::to_string(*channel) : "";
  std::vector<std::string> expected{
      "IDA:" + std::string(kRightId) + "  family 20  DS2450 quad A/D converter  CRC ok" + tail,
      "IDA:" + second + "  family 20  DS2450 quad A/D converter  CRC ok" + tail,
      "IDA:" + thermometer + "  family 28  temperature sensor (DS18B20)  CRC ok" + tail,
      "IDA:" + serial + "  family 01  serial number (DS2401, DS1990A)  CRC ok" + tail,
      "IDA:" + bad + "  family 12  dual switch (DS2406)  CRC wrong" + tail,
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(lines, expected);
  EXPECT_FALSE(std::filesystem::exists("QM471ini.txt"));
  EXPECT_EQ(err_.str(), "");
  // The DS2480B's accelerator: a pass in one round trip, not 195.
  if (rig_->Type() == tmex::kTypeDs9097U) {
    EXPECT_LE(driver_.PortTraffic(rig_->Port()).roundTrips, 10u * 5);
  }
}

// Two DS2450s and a thermometer: QM471ini.txt for the one asked for, and
// qm471.conf's section for the other, both as the monitor reads them; then
// neither file is ever overwritten.
TEST_P(AdapterContract, TheScanWritesAFileTheMonitorAcceptsAndNeverOverwritesIt) {
  const std::string second = IdWithCrc("000000001B4A20"), thermometer = IdWithCrc("0000041A2B3C28");
  WithDevices({second, thermometer});
  ASSERT_EQ(Run({"--write", "--id", "IDA:" + second}), 0) << err_.str();
  EXPECT_NE(out_.str().find("Wrote QM471ini.txt for IDA:" + second + "\n"), std::string::npos) << out_.str();
  EXPECT_EQ(LastLine(), "Wrote qm471.conf for the 1 other DS2450");
  Settings settings;
  std::string refusal;
  ASSERT_TRUE(ReadSettings("qm471.conf", settings, refusal)) << refusal;
  ASSERT_EQ(settings.converters.size(), 1u);
  EXPECT_EQ(settings.converters[0].name, "converter2");
  EXPECT_EQ(settings.converters[0].idText, kRightId);
  Journal journal;
  RecordingToolkit ui(journal);
  MonitorState st{};
  ReadIniFile(st, ui, [](const std::vector<std::string>&) {});
  EXPECT_TRUE(st.IniOk) << ::testing::PrintToString(ui.messages);
  EXPECT_EQ(st.PortNum, rig_->Port());
  EXPECT_EQ(st.PortType, rig_->Type());
  EXPECT_EQ(st.ChipIdText, second);

  const std::string before = IniText();
  EXPECT_EQ(Run({"--write", "--id", second}), 1);
  EXPECT_NE(err_.str().find("QM471ini.txt is already here; nothing written"), std::string::npos) << err_.str();
  EXPECT_EQ(IniText(), before);

  // Without --id the first the search found (the lower ID's bits first) goes
  // in QM471ini.txt; a qm471.conf of one's own stays, and the section for
  // the other is offered to add.
  std::filesystem::remove("QM471ini.txt");
  std::ofstream("qm471.conf", std::ios::trunc) << "[channels]\nA_name=Mine\n";
  ASSERT_EQ(Run({"--write"}), 0) << err_.str();
  EXPECT_NE(out_.str().find("Wrote QM471ini.txt for IDA:" + second), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("qm471.conf is already here and stays as it is; for qm471d to read the other DS2450, "
                            "add to it:\n\n"),
            std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("[converter converter2]\nid=IDA:" + std::string(kRightId) + "\n"), std::string::npos)
      << out_.str();
  std::ifstream conf("qm471.conf");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(conf)), {}), "[channels]\nA_name=Mine\n");
}

// A qm471.conf that names converters already: QM471ini.txt gets one it does
// not name (qm471d reads a converter once), and only the others are offered
// as sections, under names it does not have.
TEST_P(AdapterContract, TheScanChoosesAmongTheConvertersNotYetNamed) {
  const std::string second = IdWithCrc("000000001B4A20"), third = IdWithCrc("000000002C5B20");
  WithDevices({second, third});
  std::ofstream("qm471.conf") << "[converter converter2]\nid=IDA:" << kRightId << "\n";
  ASSERT_EQ(Run({"--write"}), 0) << err_.str();
  const std::string ini = IniText();
  const std::string chosen = ini.substr(ini.find("IDA:") + 4, 16);
  EXPECT_NE(chosen, kRightId);
  const std::string other = chosen == second ? third : second;
  EXPECT_NE(out_.str().find("for qm471d to read the other DS2450, add to it:"), std::string::npos) << out_.str();
  EXPECT_NE(out_.str().find("[converter converter3]\nid=IDA:" + other + "\n"), std::string::npos) << out_.str();
  EXPECT_EQ(out_.str().find("IDA:" + std::string(kRightId) + "\n"), std::string::npos) << out_.str();
  // The pair the scan left is one qm471d takes.
  Settings settings;
  std::string refusal;
  EXPECT_TRUE(ReadSettings("qm471.conf", settings, refusal)) << refusal;

  std::filesystem::remove("QM471ini.txt");
  out_.str("");
  err_.str("");
  EXPECT_EQ(Run({"--write", "--id", kRightId}), 1);
  EXPECT_NE(err_.str().find("qm471-scan: IDA:" + std::string(kRightId) +
                            " is [converter converter2] of qm471.conf already, and qm471d reads a converter once; "
                            "nothing written"),
            std::string::npos)
      << err_.str();
  EXPECT_FALSE(std::filesystem::exists("QM471ini.txt"));

  std::ofstream("qm471.conf", std::ios::app) << "[converter b]\nid=IDA:" << second << "\n[converter c]\nid=IDA:"
                                              << third << "\n";
  err_.str("");
  EXPECT_EQ(Run({"--write"}), 1);
  EXPECT_NE(err_.str().find("every DS2450 on the net has its [converter] section in qm471.conf already"),
            std::string::npos)
      << err_.str();
  EXPECT_FALSE(std::filesystem::exists("QM471ini.txt"));
}

TEST_P(AdapterContract, TheScanWritesTheOneConverterWithoutBeingTold) {
  WithDevices({IdWithCrc("0000041A2B3C28")});
  ASSERT_EQ(Run({"--write"}), 0) << err_.str();
  const std::string text = IniText();
  EXPECT_EQ(text.substr(text.find("IDA:")), "IDA:" + std::string(kRightId) + "\r\n");
}

// The bytes on the wire (or the USB and I2C transfers) of a scan and of a
// set-up and reading, as the emulator traces them, against those recorded
// in tests/adapters/wire/: the protocol's bytes change only on purpose.
// QM471_RECORD_WIRE=1 records them anew. The serial lines' bytes are
// joined while they go one way: how a pseudo-terminal splits them is not
// the program's.
std::string WireOf(const std::string& trace) {
  std::istringstream lines(trace);
  std::string line, out, way;
  while (std::getline(lines, line)) {
    const bool serial = line.rfind("in  @", 0) == 0 || line.rfind("out       :", 0) == 0;
    const std::string lineWay = serial ? line.substr(0, line.find(':')) : "";
    if (serial && lineWay == way) {
      out += line.substr(line.find(':') + 1);
    } else {
      if (!out.empty()) out += "\n";
      out += line;
    }
    way = lineWay;
  }
  return out + "\n";
}

// The wire against tests/adapters/wire/NAME.txt, or recorded there.
void ExpectAsRecorded(const std::string& wire, const std::string& name) {
  const std::filesystem::path file = std::filesystem::path(QM471_WIRE_DIR) / (name + ".txt");
  if (const char* record = std::getenv("QM471_RECORD_WIRE"); record != nullptr && std::string(record) == "1") {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << wire;
  }
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file << " is not there: QM471_RECORD_WIRE=1 records it";
  const std::string recorded((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(wire, recorded) << "the bytes on the wire are not those of " << file;
}

TEST_P(AdapterContract, PutsTheRecordedBytesOnTheWire) {
  options_.trace = true;
  options_.inputs = {1, 2, 3, 4};
  int scanned = -1;
  bool read = false;
  MonitorState st{};
  const std::string trace = CapturedTrace([&] {
    scanned = Run();
    st.PortNum = rig_->Port();
    st.PortType = rig_->Type();
    st.ChipRom = *tmex::RomFromText(kRightId);
    DriverBinding binding(driver_);
    Journal journal;
    RecordingToolkit ui(journal);
    SteadyClock clock;
    Link link{st, binding, ui, clock};
    SetUpAdc(link);
    read = ReadAdc(link);
  });
  ASSERT_EQ(scanned, 0) << err_.str();
  ASSERT_TRUE(read);
  EXPECT_EQ(st.AdcValue, (std::array<int32_t, 4>{50, 100, 150, 200}));
  ExpectAsRecorded(WireOf(trace), GetParam());
}

// The service's cycle over three converters taken to overdrive and then one
// cycle there: the set-up at standard speed, Overdrive Skip ROM, the
// adapter's own speed setting and the fast frames. The passive adapter's
// trace is the net read on at standard speed.
TEST_P(AdapterContract, PutsTheRecordedBytesOfAnOverdriveCycleOnTheWire) {
  options_.trace = true;
  ThreeConverters(options_);
  std::unique_ptr<ThreeOnAPort> net;
  const std::string trace = CapturedTrace([&] {
    net = std::make_unique<ThreeOnAPort>(driver_, rig_->Port(), rig_->Type());
    net->reader->SetOverdrive(true);
    net->reader->Cycle(net->link);
    net->reader->Cycle(net->link);
  });
  net->ExpectInputs();
  EXPECT_EQ(net->reader->Overdrive(), GetParam() != "DS9097E");
  ExpectAsRecorded(WireOf(trace), "overdrive/" + GetParam());
}

}  // namespace fault_recovery
