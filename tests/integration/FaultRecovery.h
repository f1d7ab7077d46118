#pragma once
// Faults the way a real net has them, through an adapter's emulator, while
// the real window takes its readings: each cause comes and goes, and the
// monitor must be back to right readings by itself with one box per
// distinct message and nothing invented in the log. The adapters' test
// files give the rigs (MakeRig) and instantiate the scenarios.

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "../support/WindowFixture.h"
#include "start/DriverBinding.h"
#include "ds2450/Adc.h"
#include "common/PtyEmulator.h"
#include "tmex/Driver.h"
#include "tmex/net/Ds2450.h"

// An adapter the test plugs in and pulls out, with the converter behind it.
// Made unplugged.
class AdapterRig {
 public:
  virtual ~AdapterRig() = default;
  virtual int16_t Port() const = 0;
  virtual int16_t Type() const = 0;
  // A new adapter, and a converter just powered.
  virtual void Plug() = 0;
  virtual void Unplug() = 0;
  virtual void PowerCycleDevice() = 0;
  virtual void SetDeviceGone(bool gone) = 0;
  virtual tmex::net::Ds2450& Device() = 0;
  // The further converters on the same net, in the options' order.
  virtual std::vector<std::shared_ptr<tmex::net::Ds2450>> Converters() = 0;
  virtual tmex::net::Net& Net() = 0;
  // Transfers are taken and never answered (a hung adapter).
  virtual void SetSilent(bool silent) = 0;
  // The channel the converter is on, for an adapter with several.
  virtual std::optional<int> ConverterChannel() const { return std::nullopt; }
};

// The rig for an adapter by name, on this driver.
std::unique_ptr<AdapterRig> MakeRig(const std::string& adapter, const emulator::Options& options,
                                    tmex::Driver& driver);

namespace fault_recovery {

enum class Fault {
  kPowerCycle, kAwayAndBack, kUnplugAndReplug, kMissingAtStart, kWrongId, kCorruptByte, kWrittenBitNoise
};

struct Scenario {
  const char* name;
  Fault fault;
  // The boxes over the whole run, when they are fixed; otherwise only: none
  // twice (and at least one, but for noise, which may pass without any).
  std::optional<std::vector<std::string>> boxes;
};
inline void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

constexpr const char* kRightId = "0D00000007A35120";
constexpr const char* kWrongId = "7F000000001B4A20";  // a DS2450 that is not there
// Inputs of 1, 2, 3 and 4 V on the 5.12 V range.
inline const std::vector<std::string> kRightReadings{"50", "100", "150", "200"};
constexpr const char* kRightLine = "50\t100\t150\t200\tS\tM\tM\tM";

class FaultRecovery : public ::testing::TestWithParam<std::tuple<Scenario, std::string>> {
 protected:
  void SetUp() override {
    options_.inputs = {1.0, 2.0, 3.0, 4.0};
    rig_ = MakeRig(std::get<1>(GetParam()), options_, driver_);
  }

  Fault Kind() const { return std::get<0>(GetParam()).fault; }

  void StartProgram(const char* id) {
    dir_.WriteIni(std::to_string(rig_->Port()), std::to_string(rig_->Type()), id);
    window_ = std::make_unique<TQM471f1>(binding_, ui_, clock_);
    FormCreate(*window_, "aca 5 Mar 05");
    ASSERT_TRUE(window_->Timer1()->isActive()) << ::testing::PrintToString(ui_.messages);
    window_->Timer1()->stop();  // the test gives the ticks
    window_->buLog()->click();
  }

  std::vector<std::string> Shown() const {
    return {window_->laADCa()->text().toStdString(), window_->laADCb()->text().toStdString(),
            window_->laADCc()->text().toStdString(), window_->laADCd()->text().toStdString()};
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
  emulator::Options options_;
  // The rig outlives the driver: a driver closing its adapter talks to it.
  std::unique_ptr<AdapterRig> rig_;
  tmex::Driver driver_;
  DriverBinding binding_{driver_};
  std::unique_ptr<TQM471f1> window_;
};

TEST_P(FaultRecovery, RightReadingsWithinASecondOneBoxPerProblemNothingInvented) {
  const Scenario& scenario = std::get<0>(GetParam());
  if (Kind() != Fault::kMissingAtStart) rig_->Plug();
  StartProgram(Kind() == Fault::kWrongId ? kWrongId : kRightId);

  // Ticks come every 300 ms: three are within a second.
  constexpr int kWithinASecond = 3;
  switch (Kind()) {
    case Fault::kPowerCycle:
      ASSERT_EQ(TicksToRightReadings(2), 1);
      rig_->PowerCycleDevice();
      break;
    case Fault::kAwayAndBack:
      ASSERT_EQ(TicksToRightReadings(2), 1);
      rig_->SetDeviceGone(true);
      Ticks(5);
      EXPECT_EQ(Shown(), (std::vector<std::string>{"0", "0", "0", "0"}));
      rig_->PowerCycleDevice();  // it lost its power while away
      rig_->SetDeviceGone(false);
      break;
    case Fault::kUnplugAndReplug:
      ASSERT_EQ(TicksToRightReadings(2), 1);
      rig_->Unplug();
      Ticks(5);
      rig_->Plug();  // a new adapter, and a converter just powered
      break;
    case Fault::kMissingAtStart:
      Ticks(3);
      rig_->Plug();
      break;
    case Fault::kWrongId:
      Ticks(8);
      EXPECT_EQ(Shown(), (std::vector<std::string>{"0", "0", "0", "0"}));
      break;
    case Fault::kCorruptByte:
      ASSERT_EQ(TicksToRightReadings(2), 1);
      rig_->Device().CorruptPageRead();
      window_->Timer1Timer();
      EXPECT_EQ(Shown(), (std::vector<std::string>{"0", "0", "0", "0"}));
      break;
    case Fault::kWrittenBitNoise: {
      // From the set-up on: a written 1 lost in one byte in 29, in the
      // set-up's writes and in every convert command alike. A reading is
      // right or not shown.
      ASSERT_EQ(TicksToRightReadings(2), 1);
      rig_->Device().SetWrittenBitNoise(29);
      window_->State().ConverterSetUp = false;
      int right = 0;
      for (int tick = 0; tick < 60; ++tick) {
        window_->Timer1Timer();
        const std::vector<std::string> shown = Shown();
        if (shown == kRightReadings) ++right;
        else EXPECT_EQ(shown, (std::vector<std::string>{"0", "0", "0", "0"})) << "tick " << tick;
      }
      EXPECT_GT(right, 0);
      rig_->Device().SetWrittenBitNoise(0);
      break;
    }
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
    if (Kind() != Fault::kWrittenBitNoise) {
      EXPECT_FALSE(boxes.empty());
    }
    EXPECT_EQ(std::set<std::string>(boxes.begin(), boxes.end()).size(), boxes.size());
  }
  // The one line the log may hold: the inputs, once (they never change).
  const std::vector<std::string> log = MemoLines(window_->Memo1());
  if (Kind() == Fault::kWrongId) EXPECT_TRUE(log.empty());
  else EXPECT_EQ(log, (std::vector<std::string>{kRightLine}));
}

inline std::string NotAnswering(const char* id) {
  MonitorState st{};
  st.ChipIdText = id;
  return NotAnsweringMessage(st);
}

inline std::vector<Scenario> Scenarios() {
  return {Scenario{"ConverterPowerCycle", Fault::kPowerCycle, std::vector<std::string>{}},
          Scenario{"ConverterAwayAndBack", Fault::kAwayAndBack,
                   std::vector<std::string>{"Problem at TMTouchRest of Call for Convert 0 at location246",
                                            NotAnswering(kRightId)}},
          Scenario{"AdapterUnpluggedAndPluggedBack", Fault::kUnplugAndReplug, std::nullopt},
          Scenario{"AdapterMissingAtStartPluggedInLater", Fault::kMissingAtStart, std::nullopt},
          Scenario{"WrongId", Fault::kWrongId, std::vector<std::string>{NotAnswering(kWrongId)}},
          Scenario{"CorruptedPageByte", Fault::kCorruptByte, std::vector<std::string>{}},
          Scenario{"NoiseOnWrittenBits", Fault::kWrittenBitNoise, std::nullopt}};
}

inline std::string ScenarioName(const ::testing::TestParamInfo<std::tuple<Scenario, std::string>>& info) {
  return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param);
}

}  // namespace fault_recovery
