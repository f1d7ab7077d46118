/*
 * Turns one adapter's arguments into a CommandLine, or into one line of text saying what is wrong.
 * ParseCommandLine first cuts off a test bed's COMMAND, has Declare tell Qt which options this
 * adapter knows, then hands the parsed result to one helper per group of options. A helper returns
 * an empty string when content, and the first error ends the work, leaving the CommandLine partly
 * filled. The helpers' order counts: the devices on other channels depend on the bridge's
 * settings, and the further converters on the first one's ID. HelpText uses the same Declare, so
 * help and parsing cannot drift apart.
 */
#include "CommandLine.h"

#include <QCommandLineParser>
#include <algorithm>
#include <optional>
#include <charconv>
#include <sstream>
#include <span>

#include "tmex/Crc.h"
#include "tmex/net/Ds2450.h"

namespace emulator {
namespace {

// Decimal digits only, down to the last character: from_chars skips no blanks and takes no sign
// here, "12x" fails because ptr stops at the x, and a number beyond 64 bits fails through ec. The
// value may be overwritten even on failure (12 for "12x"), so callers use it only after true.
bool ParseNumber(const QString& text, uint64_t& value) {
  const std::string s = text.toStdString();
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return !s.empty() && ec == std::errc() && ptr == s.data() + s.size();
}

bool ParseSeconds(const QString& text, double& seconds) {
  bool ok = false;
  seconds = text.toDouble(&ok);
  return ok && seconds >= 0;
}

bool ParseInputs(const QString& text, std::array<double, 4>& volts) {
  const QStringList items = text.split(',');
  if (items.size() != 4) return false;
  for (int ch = 0; ch < 4; ++ch) {
    bool ok = false;
    volts[static_cast<std::size_t>(ch)] = items[ch].toDouble(&ok);
    if (!ok || volts[static_cast<std::size_t>(ch)] < 0 || volts[static_cast<std::size_t>(ch)] > 5.12) return false;
  }
  return true;
}

// The emulators on a umockdev test bed run a command in it.
bool InBed(Adapter adapter) { return adapter == Adapter::kDs9490 || adapter == Adapter::kDs2482; }

struct Declared {
  std::string name, help, value;  // value empty: a switch
  bool serialOnly = false;
};

// Every emulator's options; the serial-only ones are faults of the serial
// emulators' own making.
const std::vector<Declared>& Common() {
  // Built at the first call and kept, as both parsing and help walk it. A new entry here is
  // accepted and listed at once, but has no effect until one of the parsing functions reads it.
  static const std::vector<Declared> options{
      {"id", "the DS2450's ID as a configuration file writes it (default 0D00000007A35120)", "HEX16"},
      {"inputs", "fixed input levels in volts, 0 to 5.12 (default: slow demo waves, a ramp and a steady level)",
       "A,B,C,D"},
      {"timing", "the line (or USB, or I2C at 100 kHz) and the 1-Wire slots take their real time", ""},
      {"no-device", "no DS2450 on the net", ""},
      {"corrupt-read", "the Nth read of page 0 has one byte corrupted on the line", "N"},
      {"also", "one more device on the net, by ID (repeatable): a DS2450 for family 20, otherwise one that "
               "answers only the ROM functions", "HEX16"},
      {"converter",
       "one more DS2450 on the net, by ID, with fixed input levels if given, else the demo waves 9 s later for each "
       "(repeatable)",
       "HEX16[:A,B,C,D]"},
      {"no-overdrive", "the DS2450 of this ID (the first, or one of --converter) cannot go to overdrive "
                       "(repeatable)", "HEX16"},
      {"trace", "print every byte (or USB or I2C transfer) on stderr, and the counts at the end", ""},
      {"silent-after", "stop answering once N bytes have come in", "N", true},
      {"garble-after", "answer wrong bytes once N bytes have come in", "N", true},
      {"power-cycle-at", "the DS2450 loses its power for an instant S seconds after the start", "S"},
      {"away-at", "the DS2450 leaves the net at S seconds for FOR seconds and comes back in its power-on state",
       "S,FOR"},
      {"usb-latency", "hold each reply at least MS milliseconds after its request, as a USB serial converter "
                      "does (about 1 with low latency, 16 without)", "MS", true},
  };
  return options;
}

void Declare(Adapter adapter, QCommandLineParser& parser) {
  // Makes -trace mean --trace; Qt's default would read it as the single letters t, r, a, c and e.
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.addHelpOption();
  parser.addVersionOption();
  for (const Declared& d : Common()) {
    // Leaving the option undeclared is what makes it an error on a test bed: Qt then reports it as
    // unknown, and no check of its own is needed.
    if (d.serialOnly && InBed(adapter)) continue;
    parser.addOption(QCommandLineOption(QString::fromStdString(d.name), QString::fromStdString(d.help),
                                        QString::fromStdString(d.value)));
  }
  if (adapter == Adapter::kDs9097U) {
    parser.addOption(QCommandLineOption("line-limit",
                                        "the fastest rate the line holds (9600, 19200, 57600); bytes above it "
                                        "are lost, as on a poor cable",
                                        "BAUD"));
  }
  if (adapter == Adapter::kDs2482) {
    parser.addOption(QCommandLineOption("bus", "the I2C bus, /dev/i2c-N (default 1)", "N"));
    parser.addOption(QCommandLineOption("address", "the bridge's 7-bit address, 18 to 1F (default 18)", "HEX"));
    parser.addOption(QCommandLineOption("model", "100 (one channel, the default) or 800 (eight)", "100|800"));
    parser.addOption(QCommandLineOption("channel", "the -800's channel the DS2450 is on, 0 to 7 (default 0); "
                                                   "--also ID@K puts a device on channel K", "K"));
  }
  // For the help text alone: ParseCommandLine removes the command before Qt sees the arguments,
  // and treats a positional argument that remains as an error.
  if (InBed(adapter)) {
    parser.addPositionalArgument("-- COMMAND", "runs COMMAND in the test bed and ends with it");
  }
}

// The DS2482's bus, address, model and the converter's channel.
std::string ParseBridge(const QCommandLineParser& parser, Options::Bridge& bridge) {
  uint64_t number = 0;
  if (parser.isSet("bus")) {
    // The range is checked on the 64-bit number, before the cast to int could cut it down to a
    // valid-looking one.
    if (!ParseNumber(parser.value("bus"), number) || number > 9) return "--bus needs a bus number 0 to 9";
    bridge.bus = static_cast<int>(number);
  }
  // The model comes before the address and the channel, wherever it stands on the command line,
  // because both their ranges follow from bridge.channels. With --model 800 the address 1C passes;
  // on a -100 the last one is 1B and it is refused.
  if (parser.isSet("model")) {
    const QString model = parser.value("model");
    if (model != "100" && model != "800") return "--model is 100 or 800, not \"" + model.toStdString() + "\"";
    bridge.channels = model == "800" ? 8 : 1;
  }
  if (parser.isSet("address")) {
    bool ok = false;
    // Read in base 16, as I2C addresses are usually written: "18" gives 0x18, which is 24.
    const unsigned address = parser.value("address").toUInt(&ok, 16);
    // The -100 has two address pins, the -800 three.
    const unsigned last = bridge.channels == 8 ? 0x1F : 0x1B;
    if (!ok || address < 0x18 || address > last) {
      return bridge.channels == 8 ? "--address needs 18 to 1F" : "--address needs 18 to 1B on a -100";
    }
    bridge.address = static_cast<uint8_t>(address);
  }
  if (parser.isSet("channel")) {
    // Refused on a -100 even for channel 0, the one it has.
    if (bridge.channels == 1) return "--channel needs --model 800";
    if (!ParseNumber(parser.value("channel"), number) || number > 7) return "--channel needs a channel 0 to 7";
    bridge.channel = static_cast<int>(number);
  }
  return {};
}

}  // namespace

namespace {

// The converter's ID and inputs, and the changes its power and presence go through.
std::string ParseConverter(const QCommandLineParser& parser, Options& o) {
  if (parser.isSet("id")) {
    const auto rom = tmex::RomFromText(parser.value("id").toStdString());
    if (!rom) return "--id needs 16 hexadecimal digits, not \"" + parser.value("id").toStdString() + "\"";
    o.id = *rom;
  }
  if (parser.isSet("inputs")) {
    std::array<double, 4> volts{};
    if (!ParseInputs(parser.value("inputs"), volts)) return "--inputs needs four volt levels 0 to 5.12, as 1.0,2.5,0,5";
    o.inputs = volts;
  }
  if (parser.isSet("power-cycle-at")) {
    double at = 0;
    if (!ParseSeconds(parser.value("power-cycle-at"), at)) return "--power-cycle-at needs a time in seconds";
    o.powerCycleAt = at;
  }
  if (parser.isSet("away-at")) {
    // The second number is a duration, not a time of day for the return: "2,3" takes the converter
    // away at 2 s and brings it back at 5 s.
    const QStringList two = parser.value("away-at").split(',');
    std::pair<double, double> away;
    if (two.size() != 2 || !ParseSeconds(two[0], away.first) || !ParseSeconds(two[1], away.second)) {
      return "--away-at needs two times in seconds, as 2,3";
    }
    o.away = away;
  }
  return {};
}

// The further DS2450s, each a DS2450's ID not given before.
std::string ParseConverters(const QCommandLineParser& parser, Options& o) {
  // Starts with the first converter's ID, so ParseConverter must have run already; otherwise the
  // default ID would be compared instead of the one given with --id.
  std::vector<tmex::Rom> taken{o.id};
  for (const QString& value : parser.values("converter")) {
    const std::string id = value.section(':', 0, 0).toStdString();
    const auto rom = tmex::RomFromText(id);
    // The first byte is the family, and the CRC over the first seven must equal the eighth. The
    // test of rom stands first because the others dereference it.
    if (!rom || (*rom)[0] != tmex::net::Ds2450::kFamily || tmex::Crc8(std::span<const uint8_t>(rom->data(), 7)) != (*rom)[7]) {
      return "--converter needs a DS2450's ID (family 20, its CRC right), not \"" + id + "\"";
    }
    if (std::find(taken.begin(), taken.end(), *rom) != taken.end()) {
      return "--converter " + id + " is on the net already";
    }
    taken.push_back(*rom);
    Options::Converter converter{*rom, std::nullopt};
    // A colon promises inputs: "ID:" with nothing behind it yields one empty item instead of four
    // and is an error, not a fall back to the demo waves.
    if (value.contains(':')) {
      std::array<double, 4> volts{};
      if (!ParseInputs(value.section(':', 1), volts)) {
        return "--converter " + id + ": needs four volt levels 0 to 5.12 after the colon, as ID:1.0,2.5,0,5";
      }
      converter.inputs = volts;
    }
    // The order of the command line is kept; EmulatedNet matches its chips to these entries by
    // index.
    o.converters.push_back(converter);
  }
  // A loop of its own after the converters, when taken is complete, so --no-overdrive may come
  // before the --converter it names. Naming an ID twice does no harm, since the list is just
  // searched.
  for (const QString& value : parser.values("no-overdrive")) {
    const auto rom = tmex::RomFromText(value.toStdString());
    if (!rom || std::find(taken.begin(), taken.end(), *rom) == taken.end()) {
      return "--no-overdrive needs the ID of a DS2450 on the net (--id or --converter), not \"" +
             value.toStdString() + "\"";
    }
    o.withoutOverdrive.push_back(*rom);
  }
  return {};
}

// The other devices on the net; on a -800, ID@K puts one on channel K.
std::string ParseAlso(Adapter adapter, const QCommandLineParser& parser, Options& o) {
  for (const QString& value : parser.values("also")) {
    QString id = value;
    std::optional<int> channel;
    // On the other adapters an @ is not split off and goes to RomFromText with the rest of the
    // text.
    if (adapter == Adapter::kDs2482 && id.contains('@')) {
      uint64_t k = 0;
      // Everything after the first @ has to be the number, so "ID@1@2" fails. With one channel
      // ID@0 still passes, and with eight ID@8 is the first refused.
      if (!ParseNumber(id.section('@', 1), k) || k >= static_cast<uint64_t>(o.bridge.channels)) {
        return o.bridge.channels == 1 ? "--also ID@K needs --model 800"
                                      : "--also ID@K needs a channel 0 to 7, not \"" + value.toStdString() + "\"";
      }
      channel = static_cast<int>(k);
      id = id.section('@', 0, 0);
    }
    const auto rom = tmex::RomFromText(id.toStdString());
    if (!rom) return "--also needs 16 hexadecimal digits, not \"" + id.toStdString() + "\"";
    // A device on the converter's own channel shares its net and belongs in also. With --channel
    // 3, ID@3 and a plain ID go there, while ID@5 goes to elsewhere with its channel.
    if (channel && *channel != o.bridge.channel) o.bridge.elsewhere.emplace_back(*channel, *rom);
    else o.also.push_back(*rom);
  }
  return {};
}

// The faults of a read, and of a serial line: silence, garbage, latency, a
// rate it will not hold.
std::string ParseFaults(Adapter adapter, const QCommandLineParser& parser, CommandLine& line) {
  Options& o = line.options;
  uint64_t number = 0;
  if (parser.isSet("corrupt-read")) {
    if (!ParseNumber(parser.value("corrupt-read"), number) || number == 0) {
      return "--corrupt-read needs a count of reads, 1 or more";
    }
    o.corruptRead = number;
  }
  // Asked under the same conditions as in Declare, because Qt prints a warning when isSet gets the
  // name of an undeclared option.
  if (!InBed(adapter)) {
    for (const char* name : {"silent-after", "garble-after"}) {
      if (!parser.isSet(name)) continue;
      // Zero is allowed and means from the start: the emulator compares with a count that is
      // already 1 at the first byte.
      if (!ParseNumber(parser.value(name), number)) return std::string("--") + name + " needs a count of bytes";
      (std::string(name) == "silent-after" ? o.silentAfter : o.garbleAfter) = number;
    }
    if (parser.isSet("usb-latency")) {
      if (!ParseNumber(parser.value("usb-latency"), number) || number > 1000) {
        return "--usb-latency needs milliseconds, 0 to 1000";
      }
      o.usbLatency = std::chrono::milliseconds(number);
    }
  }
  if (adapter == Adapter::kDs9097U && parser.isSet("line-limit")) {
    if (!ParseNumber(parser.value("line-limit"), number) || number == 0 || number > 115200) {
      return "--line-limit needs a baud rate";
    }
    line.lineLimit = static_cast<int>(number);
  }
  return {};
}

}  // namespace

std::string ParseCommandLine(Adapter adapter, const std::vector<std::string>& args, CommandLine& line) {
  std::vector<std::string> own = args;
  if (InBed(adapter)) {
    // The first -- splits: "--trace -- sh -- x" leaves --trace here and gives the command "sh --
    // x". On a serial adapter the -- stays, and Qt turns what follows it into positional
    // arguments, refused below.
    if (const auto dash = std::find(own.begin(), own.end(), "--"); dash != own.end()) {
      // Copied before the erase, which invalidates dash.
      line.command.assign(dash + 1, own.end());
      own.erase(dash, own.end());
      if (line.command.empty()) return "-- needs a command after it";
    }
  }
  QCommandLineParser parser;
  Declare(adapter, parser);
  // Qt takes the first entry for the program's name and skips it; without this filler the first
  // real argument would be lost.
  QStringList list{"emulator"};
  for (const std::string& a : own) list << QString::fromStdString(a);
  // parse(), unlike process(), neither prints nor exits: a mistake comes back as text, and --help
  // and --version are merely flags for the caller to act on.
  if (!parser.parse(list)) return parser.errorText().toStdString();
  if (!parser.positionalArguments().isEmpty()) {
    return "unexpected argument \"" + parser.positionalArguments().front().toStdString() + "\"";
  }
  // Set before the values are checked, so with "--help --corrupt-read 0" help is true although an
  // error is returned.
  line.help = parser.isSet("help");
  line.version = parser.isSet("version");
  Options& o = line.options;
  o.timing = parser.isSet("timing");
  o.deviceGone = parser.isSet("no-device");
  o.trace = parser.isSet("trace");
  if (std::string error = ParseConverter(parser, o); !error.empty()) return error;
  if (adapter == Adapter::kDs2482) {
    if (std::string error = ParseBridge(parser, o.bridge); !error.empty()) return error;
  }
  if (std::string error = ParseAlso(adapter, parser, o); !error.empty()) return error;
  if (std::string error = ParseConverters(parser, o); !error.empty()) return error;
  return ParseFaults(adapter, parser, line);
}

std::string HelpText(Adapter adapter, const std::string& program) {
  QCommandLineParser parser;
  Declare(adapter, parser);
  // helpText() names the running program; give it the tool's name.
  std::string text = parser.helpText().toStdString();
  // Cuts at the end of Qt's usage line and keeps the newline, so the new first line joins straight
  // on to the option list.
  const auto usage = text.find('\n');
  const std::string rest = usage == std::string::npos ? "" : text.substr(usage);
  return "Usage: " + program + " [options]" + (InBed(adapter) ? " [-- COMMAND [ARGS...]]" : "") + rest;
}

}  // namespace emulator
