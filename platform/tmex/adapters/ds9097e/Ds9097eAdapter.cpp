// Adapter type 1: a passive DS9097E on a serial port, tried by a look only
// where a DS9097U did not answer.

#include "tmex/adapters/Adapters.h"
#include "tmex/adapters/ds9097e/PassiveMaster.h"
#include "tmex/adapters/serial/SerialPorts.h"

namespace tmex {

extern const AdapterType kDs9097eAdapter;
const AdapterType kDs9097eAdapter{
    .type = kTypeDs9097E,
    .name = "DS9097E",
    .listed = "DS9097E",
    .device = SerialDevice,
    .place = SerialPlace,
    .make = [](const AdapterSite& site) -> std::unique_ptr<Master> { return std::make_unique<PassiveMaster>(site.device); },
    .look = Look::kSerial,
    .onlyWhereNoneFound = true,
    .hint = SerialHint};

}  // namespace tmex
