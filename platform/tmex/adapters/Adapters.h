#pragma once
// The adapter types, one row each: what the driver, the scan (and the
// first start through it) and the publisher know of a type. Adding an
// adapter is a folder beside the others (its master, its row) and its row
// in Adapters.cpp.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tmex/Master.h"
#include "tmex/net/Net.h"

namespace tmex {

inline constexpr int16_t kTypeDs9097E = 1;
inline constexpr int16_t kTypeDs9097U = 5;
inline constexpr int16_t kTypeDs9490 = 6;
inline constexpr int16_t kTypeDs2482 = 7;
inline constexpr int16_t kTypeSimulated = 9;

// Where a master is made: the port digit, the device file it names (or the
// one a test or qm471.conf set), and the port's simulated net.
struct AdapterSite {
  int16_t port = 0;
  std::string device;
  std::function<std::shared_ptr<net::Net>()> simulatedNet;
};

// Where a look for converters (the scan's look, the first start) tries a
// type: each USB adapter in bus order until one is missing, each I2C bus,
// each serial port; a type marked `onlyWhereNoneFound` is tried on a port
// only where the types before it of the same kind found no converter.
enum class Look { kNever, kUsb, kI2c, kSerial };

struct AdapterType {
  int16_t type;          // the digit on line 3 of QM471ini.txt
  const char* name;      // as the tools name it: "DS9097U", "simulated converter"
  const char* listed;    // in the list of types: "DS9097U", "simulated"
  const char* article = "";  // before the name in a sentence: "" or "the "
  // The device file a port digit names, or empty where there is none (a
  // USB adapter's place among those present, the simulated net).
  std::string (*device)(int16_t port);
  // How a person names the adapter on a port.
  std::string (*place)(int16_t port, const std::string& device);
  std::unique_ptr<Master> (*make)(const AdapterSite& site);
  Look look;
  bool onlyWhereNoneFound = false;
  // Each byte moves as a command of its own, some bus transfers long (an
  // I2C bridge): at overdrive a block of read slots runs on far past the
  // end it polls for.
  bool bytesAsCommands = false;
  // A failure's words particular to this type, naming the port's device;
  // empty for the words all types share.
  std::string (*hint)(int16_t code, const std::string& device);
};

// Every type, in the order a look goes through them.
const std::vector<const AdapterType*>& AdapterTypes();
// The row of a type digit; null for a digit no adapter has.
const AdapterType* FindAdapterType(int16_t type);
// "1 (DS9097E), 5 (DS9097U), … or 9 (simulated)", by digit.
std::string AdapterTypeList();

// The words for kErrPortDenied, alike for every adapter with a device file.
std::string DeniedHint(const std::string& device);

// What a driver's failure `code` on the adapter of `type` at `device`
// means and what to do, in a person's words: the type's own hint first,
// then the words all types share; empty for a code that has none.
std::string FailureWords(int16_t code, const std::string& device, int16_t type);
// The same for a reset's answer: no presence, a short; empty for others.
std::string ResetWords(int16_t answer);

}  // namespace tmex
