// The fault scenarios and the adapter contract through the DS2482
// emulator on bus 1: a -100, and a -800 with the converter on channel 5.
// A rig's plug is the bus coming back (a USB-I2C adapter plugged in again,
// a board powered again).

#include "../integration/AdapterContract.h"
#include "../integration/BedRig.h"
#include "../integration/ServiceContract.h"
#include "I2cBridges.h"
#include "ds2482-emulator/I2cBed.h"

std::unique_ptr<AdapterRig> MakeRig(const std::string& adapter, const emulator::Options& options, tmex::Driver&) {
  const emulator::Options bridge = BridgeOptions(adapter, options);
  return std::make_unique<BedRig<emulator::I2cBed>>(
      bridge, 1, tmex::kTypeDs2482,
      bridge.bridge.channels > 1 ? std::optional<int>(bridge.bridge.channel) : std::nullopt);
}

namespace fault_recovery {

INSTANTIATE_TEST_SUITE_P(Adapters, AdapterContract, ::testing::Values("DS2482-100", "DS2482-800"),
                         [](const auto& info) { return TestName(info.param); });

INSTANTIATE_TEST_SUITE_P(Adapters, ServiceContract, ::testing::Values("DS2482-100", "DS2482-800"),
                         [](const auto& info) { return TestName(info.param); });

INSTANTIATE_TEST_SUITE_P(Scenarios, FaultRecovery,
                         ::testing::Combine(::testing::ValuesIn(Scenarios()),
                                            ::testing::Values("DS2482-100", "DS2482-800")),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) + "_" + TestName(std::get<1>(info.param));
                         });

}  // namespace fault_recovery
