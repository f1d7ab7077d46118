// Adapter type 9: the built-in simulated converter, never looked for.

#include "tmex/adapters/Adapters.h"
#include "tmex/adapters/simulated/SimulatedMaster.h"

namespace tmex {

// A namespace-scope const has internal linkage by default; this declaration first gives the table
// entry external linkage, so other translation units can link to it.
extern const AdapterType kSimulatedAdapter;
const AdapterType kSimulatedAdapter{
    .type = kTypeSimulated,
    .name = "simulated converter",
    .listed = "simulated",
    .article = "the ",
    .device = [](int16_t) { return std::string(); },
    .place = [](int16_t, const std::string&) { return std::string("the simulated net"); },
    .make = [](const AdapterSite& site) -> std::unique_ptr<Master> {
      // The net must not be null: the master's constructor dereferences it at once to bind its
      // slots, then shares ownership for its lifetime.
      return std::make_unique<SimulatedMaster>(site.simulatedNet());
    },
    .look = Look::kNever,
    .hint = [](int16_t, const std::string&) { return std::string(); }};

}  // namespace tmex
