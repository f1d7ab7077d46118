// The fault scenarios through both serial emulators over pseudo-terminals.

#include "AdapterContract.h"
#include "FaultRecovery.h"
#include "ServiceContract.h"

#include "../adapters/AdapterFixture.h"

namespace {

// The adapter appears under the port's name when plugged in, as udev makes
// it, and the name goes when it is pulled out.
class SerialRig final : public AdapterRig {
 public:
  // The rig starts unplugged: the driver is told the link's path now, though nothing exists there
  // until Plug makes it.
  SerialRig(AdapterKind kind, const emulator::Options& options, tmex::Driver& driver)
      : kind_(kind), options_(options) {
    // The process ID keeps test programs running side by side apart, the counter the rigs within
    // one: process 1234 gets names ending in 1234-0, then 1234-1.
    link_ = std::filesystem::temp_directory_path() /
            ("qm471-ttyUSB-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    // A link left behind under the same name would make create_symlink in Plug throw; removing one
    // that is absent is no error.
    std::filesystem::remove(link_);
    driver.SetPortDevice(kPort, link_.string());
  }
  ~SerialRig() override { std::filesystem::remove(link_); }

  int16_t Port() const override { return kPort; }
  int16_t Type() const override { return kind_ == AdapterKind::kDs9097U ? tmex::kTypeDs9097U : tmex::kTypeDs9097E; }
  // Needs the link gone, so a second Plug must follow an Unplug. The new emulator replaces the old
  // one, and references taken earlier from Device or Net dangle.
  void Plug() override {
    if (kind_ == AdapterKind::kDs9097U) emu_ = std::make_unique<emulator::Ds2480Emulator>(options_);
    else emu_ = std::make_unique<emulator::PassiveEmulator>(options_);
    std::string error;
    ASSERT_TRUE(emu_->Start(error)) << error;
    // Linked last, so the name never leads to an emulator that failed to start.
    std::filesystem::create_symlink(emu_->Path(), link_);
  }
  // The stopped emulator stays in emu_ until the next Plug; before the first Plug emu_ is null and
  // this must not be called.
  void Unplug() override {
    emu_->Stop();
    std::filesystem::remove(link_);
  }
  void PowerCycleDevice() override { emu_->PowerCycleDevice(); }
  void SetDeviceGone(bool gone) override { emu_->SetDeviceGone(gone); }
  tmex::net::Ds2450& Device() override { return emu_->Device(); }
  std::vector<std::shared_ptr<tmex::net::Ds2450>> Converters() override { return emu_->Converters(); }
  tmex::net::Net& Net() override { return emu_->Net(); }
  void SetSilent(bool silent) override { emu_->SetSilent(silent); }

 private:
  static constexpr int16_t kPort = 4;
  AdapterKind kind_;
  // A copy: options changed later in the fixture reach the emulator only through a new rig.
  emulator::Options options_;
  std::unique_ptr<emulator::PtyEmulator> emu_;
  std::filesystem::path link_;
  static inline int counter_ = 0;
};

}  // namespace

std::unique_ptr<AdapterRig> MakeRig(const std::string& adapter, const emulator::Options& options,
                                    tmex::Driver& driver) {
  // Any name but the DS9097U's gives the passive adapter, without an error.
  const AdapterKind kind = adapter == AdapterName(AdapterKind::kDs9097U) ? AdapterKind::kDs9097U : AdapterKind::kDs9097E;
  return std::make_unique<SerialRig>(kind, options, driver);
}

namespace fault_recovery {

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterContract,
                         ::testing::Values(AdapterName(AdapterKind::kDs9097U), AdapterName(AdapterKind::kDs9097E)),
                         [](const auto& info) { return info.param; });

INSTANTIATE_TEST_SUITE_P(Adapters, ServiceContract,
                         ::testing::Values(AdapterName(AdapterKind::kDs9097U), AdapterName(AdapterKind::kDs9097E)),
                         [](const auto& info) { return info.param; });

// Seven scenarios on two adapters make 14 tests.
INSTANTIATE_TEST_SUITE_P(Scenarios, FaultRecovery,
                         ::testing::Combine(::testing::ValuesIn(Scenarios()),
                                            ::testing::Values(AdapterName(AdapterKind::kDs9097U),
                                                              AdapterName(AdapterKind::kDs9097E))),
                         ScenarioName);

}  // namespace fault_recovery
