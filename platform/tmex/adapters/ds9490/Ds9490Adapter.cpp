// Adapter type 6: a DS9490 (DS2490) on USB; the port digit is its place
// among those present, 0 the first in bus and device order.

#include "tmex/ResultCodes.h"
#include "tmex/adapters/Adapters.h"
#include "tmex/adapters/ds9490/Ds2490Master.h"

namespace tmex {
namespace {

// A USB adapter has no device file and no group to join.
std::string Hint(int16_t code, const std::string& device) {
  switch (code) {
    case kErrPortMissing:
      return "no " + device + ": plug the adapter in, or check the port digit (lsusb -d 04fa:2490 lists them)";
    case kErrPortPermission:
      return "not allowed to open " + device +
             ": install the udev rule 60-qm471-ds9490.rules (the package does), then plug the adapter in again";
    case kErrPortBusy:
      return "another program or the kernel's ds2490 module holds " + device +
             ": close the program, or unload the module (sudo modprobe -r ds2490)";
    default:
      return {};
  }
}

}  // namespace

extern const AdapterType kDs9490Adapter;
const AdapterType kDs9490Adapter{
    .type = kTypeDs9490,
    .name = "DS9490",
    .listed = "DS9490",
    .device = [](int16_t) { return std::string(); },
    .place = [](int16_t port, const std::string& device) {
      return device.empty() ? "DS9490 number " + std::to_string(port) + " (USB)" : "DS9490 at " + device + " (USB)";
    },
    .make = [](const AdapterSite& site) -> std::unique_ptr<Master> {
      return std::make_unique<Ds2490Master>(site.port, site.device);
    },
    .look = Look::kUsb,
    .hint = Hint};

}  // namespace tmex
