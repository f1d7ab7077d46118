// Adapter type 1: a passive DS9097E on a serial port, tried by a look only
// where a DS9097U did not answer.

#include "tmex/adapters/Adapters.h"
#include "tmex/adapters/ds9097e/PassiveMaster.h"
#include "tmex/adapters/serial/SerialPorts.h"

namespace tmex {

extern const AdapterType kDs9097eAdapter;
const AdapterType kDs9097eAdapter{
    kTypeDs9097E, "DS9097E", "DS9097E", "", SerialDevice, SerialPlace,
    [](const AdapterSite& site) -> std::unique_ptr<Master> { return std::make_unique<PassiveMaster>(site.device); },
    Look::kSerial, true, SerialHint};

}  // namespace tmex
