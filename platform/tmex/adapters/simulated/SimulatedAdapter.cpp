// Adapter type 9: the built-in simulated converter, never looked for.

#include "tmex/adapters/Adapters.h"
#include "tmex/adapters/simulated/SimulatedMaster.h"

namespace tmex {

extern const AdapterType kSimulatedAdapter;
const AdapterType kSimulatedAdapter{
    kTypeSimulated, "simulated converter", "simulated", "the ", [](int16_t) { return std::string(); },
    [](int16_t, const std::string&) { return std::string("the simulated net"); },
    [](const AdapterSite& site) -> std::unique_ptr<Master> {
      return std::make_unique<SimulatedMaster>(site.simulatedNet());
    },
    Look::kNever, false, [](int16_t, const std::string&) { return std::string(); }};

}  // namespace tmex
