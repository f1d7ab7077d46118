#pragma once
// qm471-scan: lists every device on a 1-Wire net through the monitor's own
// driver and writes a ready QM471ini.txt for its DS2450 (and qm471.conf's
// sections for the others).

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/Version.h"
#include "tmex/Driver.h"
#include "tmex/adapters/ds2482/I2cBuses.h"
#include "tmex/adapters/serial/SerialPorts.h"

namespace scan {

// A short name for a family code; "unknown family" for the others.
std::string FamilyName(uint8_t family);

// What a failed step means to the user, naming the port's device and
// speaking of the adapter of `type`: the session's start and net set-up, or
// the search (where 0 and 3 are results of the net's reset).
enum class Step { kSetUp, kSearch };
std::string FailureText(Step step, int16_t code, const std::string& device, int16_t type);

// The whole tool: arguments as after the program's name. 0 done, 1 failed
// (said on `err`), 2 wrong arguments.
int Run(const std::vector<std::string>& args, tmex::Driver& driver, std::ostream& out,
        std::ostream& err);

extern const char* const kUsage;

// Writes QM471ini.txt in the working folder for the converter `rom`;
// never over an existing file. False with the reason.
bool WriteIni(int16_t port, int16_t type, const tmex::Rom& rom, std::string& error);
// qm471.conf's [converter] sections for the further converters, named
// converter2, converter3, ... in the order given.
std::string ConverterSections(const std::vector<tmex::Rom>& further, const std::vector<std::string>& taken = {});

// A DS2450 found on an adapter.
struct Found {
  int16_t port = 0, type = 0;
  std::string device;  // as a person names it
  tmex::Rom rom{};
};
// Which adapters a look goes to: the machine's own by default; a test names
// only those it made.
struct Ports {
  bool usb = true;
  std::function<bool(const std::string& device, int bus)> i2c = tmex::I2cBusToProbe;
  std::function<bool(const std::string& device)> serial = tmex::SerialPortToProbe;
};

// Looks on every adapter there is, as the table of adapters says: each
// DS9490 on USB, a DS2482 on each I2C bus but a PC's own, then each serial
// port worth it, as a DS9097U and else as a DS9097E. `problems` gets what kept it from a port that is there
// (rights, another program or driver).
std::vector<Found> LookForConverters(tmex::Driver& driver, std::vector<std::string>& problems,
                                     const Ports& ports = {});
inline constexpr const char* kVersion = kQm471Version;

}  // namespace scan
