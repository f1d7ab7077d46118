/*
 * Keeps the one table of adapter types and turns the driver's result codes into sentences for a
 * person. Lookup and listing both read that table; a failure is worded by asking the type's row
 * first and falling back to words shared by all types. Codes without words come back as an empty
 * string.
 */
#include "tmex/adapters/Adapters.h"

#include <algorithm>

#include "tmex/ResultCodes.h"

namespace tmex {

// Each defined beside its master.
extern const AdapterType kDs9490Adapter;
extern const AdapterType kDs2482Adapter;
extern const AdapterType kDs9097uAdapter;
extern const AdapterType kDs9097eAdapter;
extern const AdapterType kSimulatedAdapter;

const std::vector<const AdapterType*>& AdapterTypes() {
  // The order matters: kDs9097eAdapter is marked onlyWhereNoneFound, so it has to stand after
  // kDs9097uAdapter, the other serial type.
  static const std::vector<const AdapterType*> types{&kDs9490Adapter, &kDs2482Adapter, &kDs9097uAdapter,
                                                     &kDs9097eAdapter, &kSimulatedAdapter};
  return types;
}

const AdapterType* FindAdapterType(int16_t type) {
  for (const AdapterType* row : AdapterTypes()) {
    if (row->type == type) return row;
  }
  return nullptr;
}

std::string AdapterTypeList() {
  // A copy, since sorting the shared table itself would change the order a look follows.
  std::vector<const AdapterType*> byDigit = AdapterTypes();
  std::sort(byDigit.begin(), byDigit.end(), [](const auto* a, const auto* b) { return a->type < b->type; });
  std::string list;
  for (std::size_t i = 0; i < byDigit.size(); ++i) {
    // With five rows, i = 1 to 3 put a comma before the entry and i = 4, the last, puts " or ".
    if (i > 0) list += i + 1 == byDigit.size() ? " or " : ", ";
    list += std::to_string(byDigit[i]->type) + " (" + byDigit[i]->listed + ")";
  }
  return list;
}

std::string DeniedHint(const std::string& device) {
  return device + " is there, but the system does not let this program open it: a device policy (a systemd "
         "unit's DevicePolicy= and DeviceAllow=) leaves it out. Where the adapter's driver loaded after the service "
         "started, restart the service (sudo systemctl restart qm471d)";
}

std::string ResetWords(int16_t answer) {
  if (answer == kNoPresence) {
    return "nothing on the 1-Wire net answers (no presence pulse): check the wiring and the devices' power";
  }
  if (answer == kShortCircuit) return "the 1-Wire net is shorted: look for a short between data and ground";
  return {};
}

std::string FailureWords(int16_t code, const std::string& device, int16_t type) {
  const AdapterType* row = FindAdapterType(type);
  if (row != nullptr) {
    // An empty hint means the type has nothing particular to say, so the shared words below
    // decide.
    if (std::string text = row->hint(code, device); !text.empty()) return text;
  }
  // A digit without a row still needs a name here: type 3 becomes "adapter of type 3", and
  // kErrBadAdapterType can be worded with no row at all.
  const std::string adapter = row != nullptr ? row->name : "adapter of type " + std::to_string(type);
  switch (code) {
    case kNoAdapter:
      return "no " + adapter + " answers on " + device +
             ": check the adapter type, the port, and that the adapter is plugged in";
    case kErrAdapterTimeout:
      return "the " + adapter + " on " + device + " stopped answering: check its cable and power";
    case kErrAdapterGarbled:
      return "the " + adapter + " on " + device + " answered nonsense: noise on the line, or another adapter type";
    case kErrPortLost:
      return device + " went away (unplugged?)";
    case kErrBadAdapterType:
      return "adapter type must be " + AdapterTypeList();
    default:
      return {};
  }
}

}  // namespace tmex
