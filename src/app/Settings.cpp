/*
 * Reads the INI settings file into a Settings value, all or nothing, and gives the port's device
 * to the driver. TakeSettings calls ReadSettings, which walks the lines, keeps the current section
 * and hands each key and value to Take for checking and storing. The first problem ends the
 * reading with one refusal text, which TakeSettings shows before it asks the toolkit to terminate.
 */
#include "app/Settings.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <set>
#include <sstream>

#include "app/IniFile.h"
#include "tmex/Driver.h"

namespace {

constexpr std::size_t kMaxNameLength = 40;
constexpr std::size_t kMaxUnitLength = 12;

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool Printable(const std::string& text) {
  // Unsigned, so that bytes from 0x80 up, as in UTF-8 text, pass instead of comparing as negative
  // where char is signed.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Says what is wrong with `value` for `key` in `section`, or nothing when
// it was taken.
std::string Take(const std::string& section, const std::string& key, const std::string& value,
                 Settings& settings) {
  if (section == "port") {
    if (key != "device") return "is not a key of [port] (it has device=)";
    if (value.empty() || value.front() != '/') return "must be a device's absolute path, like /dev/ttyUSB1";
    settings.device = value;
    return {};
  }
  // [channels]: A_name, A_unit, A_scale ... D_scale.
  if (key.size() < 3 || key[0] < 'A' || key[0] > 'D' || key[1] != '_') {
    return "is not a key of [channels] (they are A_name, A_unit, A_scale ... D_scale)";
  }
  // The letter picks the channel and the rest the field: C_scale sets `scale` of channel 2.
  ChannelSetting& channel = settings.channels[static_cast<std::size_t>(key[0] - 'A')];
  const std::string what = key.substr(2);
  if (what == "name") {
    if (value.empty() || value.size() > kMaxNameLength || !Printable(value)) {
      return "must be a name of 1 to " + std::to_string(kMaxNameLength) + " characters";
    }
    channel.name = value;
  } else if (what == "unit") {
    if (value.size() > kMaxUnitLength || !Printable(value)) {
      return "must be a unit of at most " + std::to_string(kMaxUnitLength) + " characters";
    }
    channel.unit = value;
  } else if (what == "scale") {
    double scale = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, scale);
    // The whole value must be used up, so "3.0 V" is refused. from_chars also accepts "inf" and
    // "nan", which the finite test turns away.
    if (value.empty() || error != std::errc() || stop != end || !std::isfinite(scale) || scale == 0) {
      return "must be a number other than 0, like 3.0 or -0.5";
    }
    channel.scale = scale;
  } else {
    return "is not a key of [channels] (they are A_name, A_unit, A_scale ... D_scale)";
  }
  return {};
}

}  // namespace

bool ReadSettings(const std::filesystem::path& file, Settings& settings, std::string& refusal) {
  // Starts from the defaults, so a missing file is a success that leaves them in place.
  settings = Settings{};
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return true;
  auto refuse = [&](std::size_t line, const std::string& what) {
    refusal = file.string() + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " +
              what + ". Program will terminate";
    // Keys before the bad line were already stored; this drops them so that no half-read settings
    // remain.
    settings = Settings{};
    return false;
  };
  if (!std::filesystem::is_regular_file(file, ec)) return refuse(0, "it is not a file");
  std::ifstream in(file, std::ios::binary);
  std::ostringstream whole;
  whole << in.rdbuf();
  if (!in && !in.eof()) return refuse(0, "it cannot be read");
  const std::string text = whole.str();
  if (text.size() > kIniFileMaxBytes) return refuse(0, "it is larger than 64 KiB");

  std::string section;
  std::set<std::string> seen;
  const std::vector<std::string> lines = SplitLines(text);
  for (std::size_t n = 1; n <= lines.size(); ++n) {
    const std::string line = Trim(lines[n - 1]);
    // Comments take a whole line. In "A_unit = V ; volts" the text after the semicolon belongs to
    // the value.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      // This also refuses a lone "[", so the substr below has at least two characters to work on.
      if (line.back() != ']') return refuse(n, "a section's name must end with ]");
      section = Trim(line.substr(1, line.size() - 2));
      if (section != "port" && section != "channels") {
        return refuse(n, "[" + section + "] is not a section it knows (they are [port] and [channels])");
      }
      continue;
    }
    // Splits at the first equals sign; later ones stay in the value.
    const auto equals = line.find('=');
    if (equals == std::string::npos) return refuse(n, "\"" + line + "\" is not a key=value line");
    const std::string key = Trim(line.substr(0, equals));
    std::string value = Trim(line.substr(equals + 1));
    // Quotes keep outer spaces that Trim would remove. The size test stops a single quote mark
    // from counting as both ends.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (section.empty()) return refuse(n, "key " + key + " comes before any [section]");
    // The set spans the whole file, so a key repeated after its section is opened again is still a
    // duplicate.
    if (!seen.insert(section + "/" + key).second) {
      return refuse(n, "key " + key + " of [" + section + "] is given twice");
    }
    const std::string wrong = Take(section, key, value, settings);
    if (!wrong.empty()) return refuse(n, "key " + key + " " + wrong);
  }
  return true;
}

bool TakeSettings(const std::filesystem::path& file, tmex::Driver& driver, MonitorState& st,
                  Toolkit& ui, Settings* settings) {
  // Read into a local, so the caller's settings stay untouched when the file is refused.
  Settings read;
  std::string refusal;
  if (!ReadSettings(file, read, refusal)) {
    ui.ShowMessage(refusal);
    ui.Terminate();
    return false;
  }
  // Without a device= key the driver keeps the port device it has.
  if (!read.device.empty()) driver.SetPortDevice(st.PortNum, read.device);
  if (settings != nullptr) *settings = read;
  return true;
}
