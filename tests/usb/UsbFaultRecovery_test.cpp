// The fault scenarios through the DS9490 emulator on its umockdev test bed.

#include "../integration/AdapterContract.h"
#include "../integration/FaultRecovery.h"
#include "ds9490-emulator/UsbBed.h"

namespace {

class UsbRig final : public AdapterRig {
 public:
  explicit UsbRig(const emulator::Options& options) : bed_(options) {
    std::string error;
    if (!bed_.Start(error)) ADD_FAILURE() << error;
    bed_.Unplug();
  }

  int16_t Port() const override { return 0; }
  int16_t Type() const override { return tmex::kTypeDs9490; }
  void Plug() override {
    bed_.PowerCycleDevice();  // the net had no power while the adapter was out
    std::string error;
    ASSERT_TRUE(bed_.Plug(error)) << error;
  }
  void Unplug() override { bed_.Unplug(); }
  void PowerCycleDevice() override { bed_.PowerCycleDevice(); }
  void SetDeviceGone(bool gone) override { bed_.SetDeviceGone(gone); }
  tmex::net::Ds2450& Device() override { return bed_.Device(); }
  tmex::net::Net& Net() override { return bed_.Net(); }
  void SetSilent(bool silent) override { bed_.SetSilent(silent); }

 private:
  emulator::UsbBed bed_;
};

}  // namespace

std::unique_ptr<AdapterRig> MakeRig(const std::string&, const emulator::Options& options, tmex::Driver&) {
  return std::make_unique<UsbRig>(options);
}

namespace fault_recovery {

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterContract, ::testing::Values("DS9490"),
                         [](const auto& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultRecovery,
                         ::testing::Combine(::testing::ValuesIn(Scenarios()), ::testing::Values("DS9490")),
                         ScenarioName);

}  // namespace fault_recovery
