/*
 * Searches the 1-Wire net of an adapter through tmex::Driver, prints each device found and, on
 * request, writes the files that name its DS2450s. Run drives the command-line path: Parse fills a
 * Request, List searches the net and collects the converters, and Write turns those into
 * QM471ini.txt and, when needed, qm471.conf. LookForConverters is a separate way in that tries a
 * range of ports by itself and writes no file. Both ways reach the net through SearchAdapter,
 * which opens and ends one driver session per call, and both pick converters with IsConverter.
 * Files are created only through WriteNew, which refuses an existing one.
 */
#include "Scan.h"

#include <fcntl.h>
#include <unistd.h>

#include <QCommandLineParser>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "config/IniFile.h"
#include "config/Settings.h"
#include "core/ConverterId.h"
#include "tmex/Crc.h"
#include "tmex/Ds2450Codes.h"
#include "tmex/ResultCodes.h"

namespace scan {
namespace {

// A type without a row in the adapter table still gets a readable text, such as "adapter of type
// 8", so callers need no null check of their own.
std::string AdapterName(int16_t type) {
  const tmex::AdapterType* row = tmex::FindAdapterType(type);
  return row != nullptr ? row->name : "adapter of type " + std::to_string(type);
}

// Only the low eight bits count: the high nibble picks the first digit and the low nibble the
// second, so 0x2D gives "2D" and 5 gives "05".
std::string Hex2(unsigned value) {
  static const char* digits = "0123456789ABCDEF";
  return {digits[(value >> 4) & 0xF], digits[value & 0xF]};
}

// Accepts exactly one character from 0 to 9, so "10", "-1" and an empty text fail, and `value`
// then keeps what it had. Whether an adapter type with that digit exists is not checked here.
bool ParseDigit(const std::string& text, int16_t& value) {
  if (text.size() != 1 || text[0] < '0' || text[0] > '9') return false;
  value = static_cast<int16_t>(text[0] - '0');
  return true;
}

}  // namespace

// The file exactly as the monitor reads it; never over an existing one.
namespace {

// `text` as the new file `name` in the working folder, never over one that
// is there (`exists` then); false with the reason.
bool WriteNew(const char* name, const std::string& text, std::string& error, bool* exists = nullptr) {
  // O_CREAT with O_EXCL makes the test for an existing file and its creation one step, so a file
  // that appears in between cannot be overwritten. A separate existence check before the open
  // would lose that.
  const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) {
    // EEXIST is told apart from other failures because Write treats an existing qm471.conf as a
    // normal outcome and prints the text to add instead.
    if (exists != nullptr) *exists = errno == EEXIST;
    error = errno == EEXIST ? std::string(name) + " is already here; nothing written (move it away first)"
                            : std::string("cannot write ") + name + ": " + std::strerror(errno);
    return false;
  }
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // close() may change errno, so the value left by write() is kept for the message. The file is
  // closed whether or not the write worked, and a failing close counts as a failed write too.
  const int saved = errno;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    error = std::string("cannot write ") + name + ": " + std::strerror(written ? errno : saved);
    ::unlink(name);
    return false;
  }
  return true;
}

}  // namespace

bool WriteIni(int16_t port, int16_t type, const tmex::Rom& rom, std::string& error) {
  const std::string text = std::string(kIniHeader) + "\r\n" + std::to_string(port) + " <- port\r\n" +
                           std::to_string(type) + " <- adapter type (" + AdapterName(type) +
                           ")\r\n" + IdaText(tmex::RomToText(rom)) + "\r\n";
  return WriteNew(kIniFileName, text, error);
}

std::string ConverterSections(const std::vector<tmex::Rom>& further, const std::vector<std::string>& taken) {
  std::string text =
      "; The further DS2450s on the net, as qm471-scan found them: qm471d reads them\n"
      "; beside the one of QM471ini.txt. A name is a short word (letters, digits, - and _):\n"
      "; rename them as you like, and give their channels A_name, A_unit and A_scale.\n";
  // converter2, converter3, … past the names qm471.conf has already (told
  // apart without case, as qm471d does).
  auto free = [&taken](const std::string& name) {
    // Only the names in `taken` are compared here. That two new sections never share a name comes
    // from `n`, which only grows.
    return std::none_of(taken.begin(), taken.end(),
                        [&name](const std::string& other) { return SameConverterName(name, other); });
  };
  // Starts at 1 because the loop raises `n` before each test, which makes converter2 the first
  // candidate. The count carries on from one converter to the next: with "Converter3" taken and
  // two further converters, the names are converter2 and converter4.
  int n = 1;
  for (const tmex::Rom& rom : further) {
    while (!free("converter" + std::to_string(++n))) {
    }
    text += "\n[converter converter" + std::to_string(n) + "]\nid=" + IdaText(tmex::RomToText(rom)) + "\n";
  }
  return text;
}

namespace {

// How a person names the adapter.
std::string DeviceName(tmex::Driver& driver, int16_t port, int16_t type) {
  const tmex::AdapterType* row = tmex::FindAdapterType(type);
  const std::string device = driver.PortDevice(port, type);
  return row != nullptr ? row->place(port, device) : device;
}

// A session on the adapter, its net set up and searched: kOk with every
// device in `found` (and its channel in `channels` on an adapter with
// several), else the failure and in `step` where it came.
int16_t SearchAdapter(tmex::Driver& driver, int16_t port, int16_t type, std::vector<tmex::Rom>& found, Step& step,
                      std::vector<int>* channels = nullptr) {
  // `step` is set before each stage rather than after it, so on failure it names the stage that
  // failed. FailureText needs this, since the same code can mean different things in set-up and in
  // search.
  step = Step::kSetUp;
  const int32_t session = driver.TMExtendedStartSession(port, type, 0);
  // Session numbers start at 1; anything lower is the failure code itself. No session is open
  // then, so there is none to end.
  if (session < 1) return static_cast<int16_t>(session);
  int16_t code = driver.TMSetup(session);
  if (code == tmex::kOk) {
    step = Step::kSearch;
    code = driver.SearchNet(session, found, channels);
  }
  // Reached after a failed set-up or search as well, so that a session once started is ended on
  // each path. `code` keeps the earlier result; that of ending the session is not looked at.
  driver.TMEndSession(session);
  return code;
}

// The CRC runs over the whole ROM, its own CRC byte included, which gives 0 for an intact ID. A
// DS2450 whose ID was misread is therefore refused here and never reaches a written file.
bool IsConverter(const tmex::Rom& rom) { return rom[0] == tmex::ds2450::kFamily && tmex::Crc8(rom) == 0; }

}  // namespace

std::vector<Found> LookForConverters(tmex::Driver& driver, std::vector<std::string>& problems,
                                     const Ports& ports) {
  std::vector<Found> found;
  // One adapter type tried on one port. The code is handed back so that the loop below can see a
  // missing port.
  auto look = [&](int16_t port, int16_t type) {
    const std::string device = DeviceName(driver, port, type);
    std::vector<tmex::Rom> devices;
    Step step = Step::kSetUp;
    const int16_t code = SearchAdapter(driver, port, type, devices, step);
    // The result code is not tested first: whatever devices the search put in the list are looked
    // through even when it ended in a failure.
    for (const tmex::Rom& rom : devices) {
      if (IsConverter(rom)) found.push_back({port, type, device, rom});
    }
    // Only these two codes say that a port is there but cannot be used, which the user can do
    // something about. Other failures are expected while trying ports and add nothing to
    // `problems`.
    if (code == tmex::kErrPortPermission || code == tmex::kErrPortBusy) {
      problems.push_back(FailureText(step, code, device, type));
    }
    return code;
  };
  // Kind by kind in the table's order, each port of a kind, each type of
  // that kind on it.
  std::vector<tmex::Look> kinds;
  // Collects each kind once, in the order of its first row, and leaves out the kNever rows. The
  // table may hold several rows of one kind; they are gathered again per port below.
  for (const tmex::AdapterType* row : tmex::AdapterTypes()) {
    if (row->look != tmex::Look::kNever && std::find(kinds.begin(), kinds.end(), row->look) == kinds.end()) {
      kinds.push_back(row->look);
    }
  }
  for (const tmex::Look kind : kinds) {
    for (int16_t port = 0; port < 10; ++port) {
      // Taken anew for each port, so that onlyWhereNoneFound refers to this port alone. If `found`
      // grows from 2 to 3 under an earlier row, a later row with that flag is skipped here but is
      // tried again on the next port.
      const std::size_t before = found.size();
      bool missing = false;
      std::optional<bool> worth;  // the same device for each type of the kind
      for (const tmex::AdapterType* row : tmex::AdapterTypes()) {
        if (row->look != kind || (row->onlyWhereNoneFound && found.size() != before)) continue;
        const std::string device = driver.PortDevice(port, row->type);
        // Asked at most once per port, at the first row that is not skipped. An empty function in
        // `ports` turns its kind off: the && tests it before the call, which would otherwise
        // throw.
        if (!worth) {
          worth = kind == tmex::Look::kUsb   ? ports.usb
                  : kind == tmex::Look::kI2c ? ports.i2c && ports.i2c(device, port)
                                             : ports.serial && ports.serial(device);
        }
        // look() has to stand left of the ||. The other way round, a port already marked missing
        // would short-circuit and the remaining types would not be tried.
        if (*worth) missing = look(port, row->type) == tmex::kErrPortMissing || missing;
      }
      // USB adapters are numbered in bus order: none after a missing one.
      if (kind == tmex::Look::kUsb && (missing || !ports.usb)) break;
    }
  }
  // Comes after the last look, since SearchAdapter ends its sessions but does not close the ports.
  driver.ClosePorts();
  return found;
}

// Printed by Parse for --help. The option descriptions given to QCommandLineParser there are not
// shown, so a changed option has to be changed in this text too.
const char* const kUsage =
    "Usage: qm471-scan PORT TYPE [--write] [--id HEX16]\n"
    "       qm471-scan --device PATH TYPE [--write] [--id HEX16]\n"
    "Lists every device on the 1-Wire net of the adapter on PORT, with its ID as\n"
    "line 4 of QM471ini.txt wants it.\n"
    "\n"
    "  PORT      0 is /dev/ttyUSB0, 1-9 are /dev/ttyS0-/dev/ttyS8 (line 2 of the file)\n"
    "  --device PATH  the adapter's own device in place of PORT: a serial device\n"
    "            (/dev/serial/by-id/...), an I2C bus (/dev/i2c-1) or a USB adapter's\n"
    "            node (/dev/bus/usb/001/004); --write then writes port 0 and\n"
    "            qm471.conf's [port] device=PATH\n"
    "  TYPE      5 DS9097U, 1 DS9097E, 6 DS9490 (USB; PORT is its place among\n"
    "            those present, 0 the first), 7 DS2482-100/-800 (I2C; PORT is the\n"
    "            bus, /dev/i2c-PORT), 9 the simulated converter (line 3)\n"
    "  --write   write QM471ini.txt in this folder for the DS2450 found; with several,\n"
    "            for the first, and qm471.conf with a [converter] section for each\n"
    "            other (qm471d reads them all); an existing file is never overwritten\n"
    "  --id HEX16  which DS2450 goes in QM471ini.txt when there are several\n"
    "  --help    this text\n"
    "  --version the version\n"
    "\n"
    "Only the search goes out on the net. Exit status: 0 done, 1 failed, 2 wrong arguments.\n";

// Words for the listing only. IsConverter goes by the family byte itself, so adding or rewording a
// case changes no choice of converter.
std::string FamilyName(uint8_t family) {
  switch (family) {
    case 0x01: return "serial number (DS2401, DS1990A)";
    case 0x05: return "switch (DS2405)";
    case 0x09: return "memory, 1 kbit EPROM (DS2502)";
    case 0x10: return "temperature sensor (DS18S20)";
    case 0x12: return "dual switch (DS2406)";
    case 0x14: return "memory, 256 bit EEPROM (DS2430A)";
    case 0x1D: return "counter (DS2423)";
    case 0x1F: return "network coupler (DS2409)";
    case 0x20: return "DS2450 quad A/D converter";
    case 0x22: return "temperature sensor (DS1822)";
    case 0x23: return "memory, 4 kbit EEPROM (DS2433)";
    case 0x26: return "battery monitor (DS2438)";
    case 0x28: return "temperature sensor (DS18B20)";
    case 0x29: return "8-channel switch (DS2408)";
    case 0x2D: return "memory, 1 kbit EEPROM (DS2431)";
    case 0x3A: return "dual switch (DS2413)";
    case 0x3B: return "temperature sensor (DS1825, MAX31850)";
    case 0x42: return "temperature sensor (DS28EA00)";
    default: return "unknown family";
  }
}

// Tries the most specific words first: in the search step those for a net reset, then the general
// ones for the code, the device and the type. An empty text means "no words for this", and the
// bare number is the last resort.
std::string FailureText(Step step, int16_t code, const std::string& device, int16_t type) {
  if (step == Step::kSearch) {
    if (std::string words = tmex::ResetWords(code); !words.empty()) return words;
  }
  if (std::string words = tmex::FailureWords(code, device, type); !words.empty()) return words;
  return "the driver answered " + std::to_string(code);
}

namespace {

// What the command line asks for.
struct Request {
  int16_t port = 0, type = 0;
  std::string device;  // --device: the adapter's path, on port 0
  bool write = false;
  std::optional<tmex::Rom> chosen;
};

// The arguments: -1 to go on with `request`, else the exit status (0 for
// --help and --version, 2 for wrong arguments, said on `err`).
int Parse(const std::vector<std::string>& args, Request& request, std::ostream& out, std::ostream& err) {
  QCommandLineParser parser;
  // Lets a single dash stand for two, so -write is read as --write and not as a cluster of
  // one-letter options.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption help({"h", "help"}, "this text");
  const QCommandLineOption version("version", "the version");
  const QCommandLineOption writeOption("write", "write QM471ini.txt");
  const QCommandLineOption idOption("id", "which DS2450 to write", "HEX16");
  const QCommandLineOption deviceOption("device", "the adapter's device", "PATH");
  parser.addOptions({help, version, writeOption, idOption, deviceOption});
  // parse() takes the first entry for the program's name and skips it. `args` comes without one,
  // so it is put in front; otherwise the first real argument would be lost.
  QStringList list{"qm471-scan"};
  for (const std::string& a : args) list << QString::fromStdString(a);
  auto wrong = [&err](const std::string& why) {
    err << "qm471-scan: " << why << " (see --help)\n";
    return 2;
  };
  // Stands before the --help test, so an unknown option beside --help still ends with status 2.
  if (!parser.parse(list)) return wrong(parser.errorText().toStdString());
  if (parser.isSet(help)) {
    out << kUsage;
    return 0;
  }
  if (parser.isSet(version)) {
    out << "qm471-scan " << kVersion << "\n";
    return 0;
  }
  request.write = parser.isSet(writeOption);
  if (parser.isSet(idOption)) {
    if (!request.write) return wrong("--id names the DS2450 to write: it needs --write");
    std::string id = parser.value(idOption).toStdString();
    // Allows the ID with or without the prefix, so it can be copied from an ini line or typed as
    // bare digits.
    if (id.rfind(kIdPrefix, 0) == 0) id = id.substr(kIdPrefix.size());
    request.chosen = tmex::RomFromText(id);
    if (!request.chosen) {
      return wrong("--id needs 16 hexadecimal digits, not \"" + parser.value(idOption).toStdString() + "\"");
    }
  }
  const QStringList digits = parser.positionalArguments();
  if (parser.isSet(deviceOption)) {
    request.device = parser.value(deviceOption).toStdString();
    // Only the leading slash is checked here; whether the path exists shows when the driver opens
    // it.
    if (request.device.empty() || request.device.front() != '/') {
      return wrong("--device needs the adapter's absolute path, as /dev/serial/by-id/... or /dev/i2c-1");
    }
    // With --device the single positional argument is the type, not the port: "--device
    // /dev/ttyUSB1 5" passes, while "--device /dev/ttyUSB1 0 5" is refused.
    if (digits.size() != 1 || !ParseDigit(digits[0].toStdString(), request.type)) {
      return wrong("with --device, give the adapter type digit alone, as in --device /dev/ttyUSB1 5");
    }
    return -1;
  }
  if (digits.size() != 2 || !ParseDigit(digits[0].toStdString(), request.port) ||
      !ParseDigit(digits[1].toStdString(), request.type)) {
    return wrong("give the port digit and the adapter type digit, as in 0 5");
  }
  return -1;
}

// Every device on the net, one line each, then the count; the DS2450s whose
// ID is sound into `converters`. False when the net could not be searched
// (said on `err`).
bool List(const Request& request, tmex::Driver& driver, std::vector<tmex::Rom>& converters, std::ostream& out,
          std::ostream& err) {
  const int16_t port = request.port, type = request.type;
  const std::string device = DeviceName(driver, port, type);
  std::vector<tmex::Rom> found;
  std::vector<int> channels;
  Step step = Step::kSetUp;
  if (const int16_t code = SearchAdapter(driver, port, type, found, step, &channels); code != tmex::kOk) {
    err << "qm471-scan: " << FailureText(step, code, device, type) << "\n";
    return false;
  }

  for (std::size_t i = 0; i < found.size(); ++i) {
    const tmex::Rom& rom = found[i];
    // A device with a wrong CRC is still listed and counted, marked as such, but IsConverter keeps
    // it out of `converters`.
    const bool crcOk = tmex::Crc8(rom) == 0;
    out << IdaText(tmex::RomToText(rom)) << "  family " << Hex2(rom[0]) << "  " << FamilyName(rom[0])
        << "  " << (crcOk ? "CRC ok" : "CRC wrong");
    // `channels` runs parallel to `found` but can be shorter or empty on an adapter without
    // several channels, hence the test of the index.
    if (i < channels.size()) out << "  channel " << channels[i];
    out << "\n";
    if (IsConverter(rom)) converters.push_back(rom);
  }
  out << found.size() << (found.size() == 1 ? " device" : " devices") << " on " << device << "\n";
  return true;
}

// The file for the converter asked for, or for the first that qm471.conf
// does not name already (the service refuses a converter twice).
int Write(const Request& request, const std::vector<tmex::Rom>& converters, std::ostream& out, std::ostream& err) {
  if (converters.empty()) {
    err << "qm471-scan: no DS2450 on the net; nothing written\n";
    return 1;
  }
  Settings settings;
  std::string error;
  // Read before anything is written, so a qm471.conf that cannot be understood leaves the folder
  // as it was.
  if (!ReadSettings(kSettingsFileName, settings, error)) {
    err << "qm471-scan: " << RefusalReason(error) << "; nothing written (mend it first)\n";
    return 1;
  }
  // The pointer leads into settings.converters, so it holds only while that list is left
  // unchanged, as it is in this function.
  auto section = [&settings](const tmex::Rom& rom) -> const ConverterSetting* {
    for (const ConverterSetting& c : settings.converters) {
      if (c.rom == rom) return &c;
    }
    return nullptr;
  };
  // Keeps the order of the search. Both the default target and the further sections come from this
  // list, so a converter that already has a section is not written a second time.
  std::vector<tmex::Rom> unnamed;
  for (const tmex::Rom& rom : converters) {
    if (section(rom) == nullptr) unnamed.push_back(rom);
  }
  if (unnamed.empty()) {
    err << "qm471-scan: every DS2450 on the net has its [converter] section in " << kSettingsFileName
        << " already, and QM471ini.txt needs another; nothing written\n";
    return 1;
  }
  // The default, replaced below when --id was given. front() is valid because an empty list has
  // returned above.
  tmex::Rom target = unnamed.front();
  if (request.chosen) {
    // `converters` holds only IDs with a right CRC, so an ID that the listing showed as "CRC
    // wrong" is refused here as well.
    if (std::find(converters.begin(), converters.end(), *request.chosen) == converters.end()) {
      err << "qm471-scan: no DS2450 with the ID " << tmex::RomToText(*request.chosen)
          << " on the net; nothing written\n";
      return 1;
    }
    if (const ConverterSetting* named = section(*request.chosen)) {
      err << "qm471-scan: " << IdaText(tmex::RomToText(*request.chosen)) << " is [converter " << named->name << "] of "
          << kSettingsFileName << " already, and qm471d reads a converter once; nothing written\n";
      return 1;
    }
    target = *request.chosen;
  }
  // QM471ini.txt goes first: if it exists already, the run stops before qm471.conf is touched. If
  // a later step fails, this file stays in place.
  if (!WriteIni(request.port, request.type, target, error)) {
    err << "qm471-scan: " << error << "\n";
    return 1;
  }
  out << "Wrote " << kIniFileName << " for " << IdaText(tmex::RomToText(target)) << "\n";
  // The others qm471.conf does not name yet as sections, for the service;
  // and the adapter's device where --device gave it.
  std::vector<tmex::Rom> further;
  // With A, B and C on the net and B already in qm471.conf, `unnamed` is A and C. A becomes the
  // target and C the only further one; with --id C it is the other way round.
  for (const tmex::Rom& rom : unnamed) {
    if (rom != target) further.push_back(rom);
  }
  // Paths are compared as text, so two different names for one device count as different. A
  // matching line already in qm471.conf needs no change.
  const bool deviceToWrite = !request.device.empty() && settings.device != request.device;
  if (further.empty() && !deviceToWrite) return 0;
  std::vector<std::string> taken;
  for (const ConverterSetting& c : settings.converters) taken.push_back(c.name);
  const std::string port = deviceToWrite ? "[port]\ndevice=" + request.device + "\n" : "";
  const std::string sections = further.empty() ? "" : ConverterSections(further, taken);
  // "the adapter's device and the 2 other DS2450s"; to read: without the count.
  auto what = [&](bool counted) {
    const std::string others = std::string("the ") + (counted ? std::to_string(further.size()) + " " : "") +
                               "other DS2450" + (further.size() == 1 ? "" : "s");
    return std::string(deviceToWrite ? "the adapter's device" : "") + (deviceToWrite && !further.empty() ? " and " : "") +
           (further.empty() ? "" : others);
  };
  bool exists = false;
  // The blank line goes in only when both parts are there. An existing file is no failure from
  // here on: the same text is shown for the user to add, and the status is 0.
  if (WriteNew(kSettingsFileName, port + (port.empty() || sections.empty() ? "" : "\n") + sections, error, &exists)) {
    out << "Wrote " << kSettingsFileName << " for " << what(true) << "\n";
    return 0;
  }
  if (!exists) {
    err << "qm471-scan: " << error << "\n";
    return 1;
  }
  // qm471.conf names another device, so its line has to be changed, not joined by a second one.
  // The [port] text is therefore left out, and only the converter sections, if there are some, are
  // printed to add.
  if (deviceToWrite && !settings.device.empty()) {
    out << kSettingsFileName << " is already here and stays as it is; its [port] device=" << settings.device
        << " is another than " << request.device << ": change it for qm471d to read this adapter\n";
    if (sections.empty()) return 0;
    out << "and add to it, for the other DS2450" << (further.size() == 1 ? "" : "s") << ":\n\n" << sections;
    return 0;
  }
  // Here qm471.conf has no device line that conflicts, so both parts can be added just as they are
  // printed.
  out << kSettingsFileName << " is already here and stays as it is; for qm471d to read " << what(false)
      << ", add to it:\n\n" << port << (port.empty() || sections.empty() ? "" : "\n") << sections;
  return 0;
}

}  // namespace

int Run(const std::vector<std::string>& args, tmex::Driver& driver, std::ostream& out,
        std::ostream& err) {
  Request request;
  // Parse uses -1 for "go on", as 0 is already the exit status of --help and --version.
  if (const int status = Parse(args, request, out, err); status >= 0) return status;
  // The adapter's own path: nothing under /dev to rename or link, no root.
  if (!request.device.empty()) driver.SetPortDevice(request.port, request.device);
  std::vector<tmex::Rom> converters;
  // Fills `converters` for Write, so the listing is printed with --write too, and a failed search
  // ends the run before a file is written.
  if (!List(request, driver, converters, out, err)) return 1;
  return request.write ? Write(request, converters, out, err) : 0;
}

}  // namespace scan
