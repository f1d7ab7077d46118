// Faults the way a real net has them, through the adapter emulators over
// pseudo-terminals, while the real window takes its readings: each cause
// comes and goes, and the monitor must be back to right readings by itself
// with one box per distinct message and nothing invented in the log.

#include <filesystem>
#include <set>
#include <tuple>

#include "../adapters/AdapterFixture.h"
#include "../support/WindowFixture.h"
#include "app/DriverBinding.h"
#include "ds2450/Adc.h"

namespace {

enum class Fault { kPowerCycle, kAwayAndBack, kUnplugAndReplug, kMissingAtStart, kWrongId, kCorruptByte };

struct Scenario {
  const char* name;
  Fault fault;
  // The boxes over the whole run, when they are fixed; otherwise only: at
  // least one, none twice.
  std::optional<std::vector<std::string>> boxes;
};
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

constexpr const char* kRightId = "0D00000007A35120";
constexpr const char* kWrongId = "7F000000001B4A20";  // a DS2450 that is not there
constexpr int16_t kPort = 4;
// Inputs of 1, 2, 3 and 4 V on the 5.12 V range.
const std::vector<std::string> kRightReadings{"50", "100", "150", "200"};
constexpr const char* kRightLine = "50\t100\t150\t200\tS\tM\tM\tM";

class FaultRecovery : public ::testing::TestWithParam<std::tuple<Scenario, AdapterKind>> {
 protected:
  void SetUp() override {
    link_ = std::filesystem::temp_directory_path() /
            ("qm471-ttyUSB-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove(link_);
    driver_.SetPortDevice(kPort, link_.string());
    options_.inputs = {1.0, 2.0, 3.0, 4.0};
  }
  void TearDown() override {
    window_.reset();
    std::filesystem::remove(link_);
  }

  Fault Kind() const { return std::get<0>(GetParam()).fault; }
  AdapterKind Adapter() const { return std::get<1>(GetParam()); }

  // The adapter appears under the port's name, as udev makes it.
  void Plug() {
    if (Adapter() == AdapterKind::kDs9097U) emu_ = std::make_unique<emulator::Ds2480Emulator>(options_);
    else emu_ = std::make_unique<emulator::PassiveEmulator>(options_);
    std::string error;
    ASSERT_TRUE(emu_->Start(error)) << error;
    std::filesystem::create_symlink(emu_->Path(), link_);
  }
  void Unplug() {
    emu_->Stop();
    std::filesystem::remove(link_);
  }

  void StartProgram(const char* id) {
    dir_.WriteIni(std::to_string(kPort), Adapter() == AdapterKind::kDs9097U ? "5" : "1", id);
    window_ = std::make_unique<TQM471f1>(binding_, ui_, clock_);
    FormCreate(*window_, "aca 5 Mar 05");
    ASSERT_TRUE(window_->Timer1->isActive()) << ::testing::PrintToString(ui_.messages);
    window_->Timer1->stop();  // the test gives the ticks
    window_->buLog->click();
  }

  std::vector<std::string> Shown() const {
    return {window_->laADCa->text().toStdString(), window_->laADCb->text().toStdString(),
            window_->laADCc->text().toStdString(), window_->laADCd->text().toStdString()};
  }
  // Ticks until the labels show the inputs; how many it took.
  int TicksToRightReadings(int most) {
    for (int tick = 1; tick <= most; ++tick) {
      window_->Timer1Timer();
      if (Shown() == kRightReadings) return tick;
    }
    return most + 1;
  }
  void Ticks(int count) {
    for (int i = 0; i < count; ++i) window_->Timer1Timer();
  }

  TempWorkDir dir_{"fault"};
  Journal journal_;
  RecordingToolkit ui_{journal_};
  SteadyClock clock_;
  tmex::Driver driver_;
  DriverBinding binding_{driver_};
  emulator::Options options_;
  std::unique_ptr<emulator::PtyEmulator> emu_;
  std::unique_ptr<TQM471f1> window_;
  std::filesystem::path link_;
  static inline int counter_ = 0;
};

TEST_P(FaultRecovery, RightReadingsWithinASecondOneBoxPerProblemNothingInvented) {
  const Scenario& scenario = std::get<0>(GetParam());
  if (Kind() != Fault::kMissingAtStart) Plug();
  StartProgram(Kind() == Fault::kWrongId ? kWrongId : kRightId);

  // Ticks come every 300 ms: three are within a second.
  constexpr int kWithinASecond = 3;
  switch (Kind()) {
    case Fault::kPowerCycle:
      ASSERT_EQ(TicksToRightReadings(2), 1);
      emu_->PowerCycleDevice();
      break;
    case Fault::kAwayAndBack:
      ASSERT_EQ(TicksToRightReadings(2), 1);
      emu_->SetDeviceGone(true);
      Ticks(5);
      EXPECT_EQ(Shown(), (std::vector<std::string>{"0", "0", "0", "0"}));
      emu_->PowerCycleDevice();  // it lost its power while away
      emu_->SetDeviceGone(false);
      break;
    case Fault::kUnplugAndReplug:
      ASSERT_EQ(TicksToRightReadings(2), 1);
      Unplug();
      Ticks(5);
      Plug();  // a new adapter, and a converter just powered
      break;
    case Fault::kMissingAtStart:
      Ticks(3);
      Plug();
      break;
    case Fault::kWrongId:
      Ticks(8);
      EXPECT_EQ(Shown(), (std::vector<std::string>{"0", "0", "0", "0"}));
      break;
    case Fault::kCorruptByte:
      ASSERT_EQ(TicksToRightReadings(2), 1);
      emu_->Device().CorruptPageRead();
      window_->Timer1Timer();
      EXPECT_EQ(Shown(), (std::vector<std::string>{"0", "0", "0", "0"}));
      break;
  }
  if (Kind() != Fault::kWrongId) {
    EXPECT_LE(TicksToRightReadings(kWithinASecond + 1), kWithinASecond);
    Ticks(3);
    EXPECT_EQ(Shown(), kRightReadings);
  }

  const std::vector<std::string> boxes = ui_.messages;
  if (scenario.boxes) {
    EXPECT_EQ(boxes, *scenario.boxes);
  } else {
    EXPECT_FALSE(boxes.empty());
    EXPECT_EQ(std::set<std::string>(boxes.begin(), boxes.end()).size(), boxes.size());
  }
  // The one line the log may hold: the inputs, once (they never change).
  const std::vector<std::string> log = MemoLines(window_->Memo1);
  if (Kind() == Fault::kWrongId) EXPECT_TRUE(log.empty());
  else EXPECT_EQ(log, (std::vector<std::string>{kRightLine}));
}

std::string NotAnswering(const char* id) {
  MonitorState st{};
  st.ChipIdText = id;
  return NotAnsweringMessage(st);
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, FaultRecovery,
    ::testing::Combine(
        ::testing::Values(
            Scenario{"ConverterPowerCycle", Fault::kPowerCycle, std::vector<std::string>{}},
            Scenario{"ConverterAwayAndBack", Fault::kAwayAndBack,
                     std::vector<std::string>{"Problem at TMTouchRest of Call for Convert 0 at location246",
                                              NotAnswering(kRightId)}},
            Scenario{"AdapterUnpluggedAndPluggedBack", Fault::kUnplugAndReplug, std::nullopt},
            Scenario{"AdapterMissingAtStartPluggedInLater", Fault::kMissingAtStart, std::nullopt},
            Scenario{"WrongId", Fault::kWrongId, std::vector<std::string>{NotAnswering(kWrongId)}},
            Scenario{"CorruptedPageByte", Fault::kCorruptByte, std::vector<std::string>{}}),
        ::testing::Values(AdapterKind::kDs9097U, AdapterKind::kDs9097E)),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + AdapterName(std::get<1>(info.param));
    });

}  // namespace
