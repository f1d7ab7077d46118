// Adapter type 7: a DS2482-100 or -800 on /dev/i2c-<port digit>.

#include <unistd.h>

#include <fstream>

#include "tmex/ResultCodes.h"
#include "tmex/adapters/Adapters.h"
#include "tmex/adapters/ds2482/Ds2482Master.h"
#include "tmex/adapters/ds2482/I2cBuses.h"

namespace tmex {
namespace {

// An I2C bus has no cable to plug and its own group, module and driver.
std::string Hint(int16_t code, const std::string& device) {
  // The bus number for the shell commands below: "/dev/i2c-1" gives "1". Without a dash, npos + 1
  // wraps to 0 and the whole string is kept.
  const std::string bus = device.substr(device.rfind('-') + 1);
  switch (code) {
    case kErrPortMissing:
      return device + " does not exist: load the i2c-dev module (sudo modprobe i2c-dev; add i2c-dev to "
             "/etc/modules to keep it), and on a Raspberry Pi enable I2C (dtparam=i2c_arm=on in config.txt, or "
             "raspi-config); i2cdetect -l lists the buses, check the port digit";
    case kErrPortPermission:
      return "not allowed to open " + device + ": join the i2c group (sudo adduser \"$USER\" i2c; on Debian the "
             "group and its udev rule come with the package i2c-tools), then log out and in again";
    case kErrPortDenied:
      return DeniedHint(device);
    // Ready() answers this only after no address took the probe and at least one was held by the
    // ds2482 driver, or by one it could not identify.
    case kErrPortBusy:
      return "the kernel's ds2482 driver holds the DS2482 on " + device + ": unbind it (ls /sys/bus/i2c/drivers/"
             "ds2482 shows it as " + bus + "-00NN; echo " + bus + "-00NN | sudo tee /sys/bus/i2c/drivers/ds2482/"
             "unbind) or keep it from loading (a blacklist ds2482 line in /etc/modprobe.d/, and no ds2482 overlay "
             "for it); qm471 never takes an address a driver holds";
    case kNoAdapter:
      return "no DS2482 answers on " + device + " at any of the addresses 18h-1Fh: check the bridge's wiring and "
             "power and the bus digit (i2cdetect -y " + bus + " shows what answers)";
    case kErrPortOpen:
      return device + " takes neither plain I2C transfers nor SMBus byte calls; check the port digit";
    // Empty hands the code back to FailureWords, which has shared words for kErrPortLost and
    // kErrAdapterTimeout, for example.
    default:
      return {};
  }
}

}  // namespace

// Looking for a bridge is not passive: TryAddress writes a device reset to each address it can
// claim, whatever chip sits there. This filter therefore turns a bus down before anything is sent.
// `path` and `bus` must name the same bus, as one is checked in /dev and the other in sysfs.
bool I2cBusToProbe(const std::string& path, int bus) {
  if (::access(path.c_str(), F_OK) != 0) return false;
  std::ifstream file("/sys/class/i2c-dev/i2c-" + std::to_string(bus) + "/name");
  std::string name;
  // A bus whose name cannot be read, or is empty, is left alone.
  if (!std::getline(file, name)) return false;
  // Matched anywhere in the name and by exact case, hence the pairs such as "SMBus" and "smbus".
  for (const char* pc : {"SMBus", "smbus", "i915", "gmbus", "DPDDC", "AUX ", "nvidia", "NVIDIA", "Radeon",
                         "radeon", "AMDGPU", "amdgpu", "nouveau", "dmdc", "DP-", "ddc"}) {
    if (name.find(pc) != std::string::npos) return false;
  }
  return true;
}

// A const at namespace scope is otherwise private to its source file; this declaration lets the
// table in Adapters.cpp link to the row.
extern const AdapterType kDs2482Adapter;
const AdapterType kDs2482Adapter{
    .type = kTypeDs2482,
    .name = "DS2482",
    .listed = "DS2482",
    .device = [](int16_t port) { return "/dev/i2c-" + std::to_string(port); },
    .place = [](int16_t, const std::string& device) { return device; },
    .make = [](const AdapterSite& site) -> std::unique_ptr<Master> { return std::make_unique<Ds2482Master>(site.device); },
    .look = Look::kI2c,
    .bytesAsCommands = true,
    .hint = Hint};

}  // namespace tmex
