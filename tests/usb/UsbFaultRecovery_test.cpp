// The fault scenarios through the DS9490 emulator on its umockdev test bed.

#include "../integration/AdapterContract.h"
#include "../integration/BedRig.h"
#include "../integration/ServiceContract.h"
#include "ds9490-emulator/UsbBed.h"

// The adapter name and the driver are ignored, because the suites below pass a single name and
// every rig is the same USB bed.
std::unique_ptr<AdapterRig> MakeRig(const std::string&, const emulator::Options& options, tmex::Driver&) {
  return std::make_unique<BedRig<emulator::UsbBed>>(options, 0, tmex::kTypeDs9490);
}

namespace fault_recovery {

// The parameter doubles as the test name, so it must keep to characters GoogleTest accepts there.
INSTANTIATE_TEST_SUITE_P(Adapters, AdapterContract, ::testing::Values("DS9490"),
                         [](const auto& info) { return std::string(info.param); });

INSTANTIATE_TEST_SUITE_P(Adapters, ServiceContract, ::testing::Values("DS9490"),
                         [](const auto& info) { return std::string(info.param); });

// Pairs each scenario with the one adapter, giving as many tests as there are scenarios.
INSTANTIATE_TEST_SUITE_P(Scenarios, FaultRecovery,
                         ::testing::Combine(::testing::ValuesIn(Scenarios()), ::testing::Values("DS9490")),
                         ScenarioName);

}  // namespace fault_recovery
