#pragma once
// Which I2C buses a look for converters tries for a DS2482.

#include <string>

namespace tmex {

// An I2C bus worth a DS2482's probe: there, listed in sysfs, and not one of
// a PC's own (its SMBus, a graphics card's display links).
bool I2cBusToProbe(const std::string& device, int bus);

}  // namespace tmex
