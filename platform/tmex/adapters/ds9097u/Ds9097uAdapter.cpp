// Adapter type 5: a DS9097U (DS2480B) on a serial port.

#include "tmex/adapters/Adapters.h"
#include "tmex/adapters/ds9097u/Ds2480Master.h"
#include "tmex/adapters/serial/SerialPorts.h"

namespace tmex {

extern const AdapterType kDs9097uAdapter;
const AdapterType kDs9097uAdapter{
    .type = kTypeDs9097U,
    .name = "DS9097U",
    .listed = "DS9097U",
    .device = SerialDevice,
    .place = SerialPlace,
    .make = [](const AdapterSite& site) -> std::unique_ptr<Master> { return std::make_unique<Ds2480Master>(site.device); },
    .look = Look::kSerial,
    .hint = SerialHint};

}  // namespace tmex
