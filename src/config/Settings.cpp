#include "config/Settings.h"

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>
#include <cmath>
#include <set>

#include "config/IniFile.h"
#include "config/SafeInput.h"
#include "core/ConverterId.h"
#include "tmex/Crc.h"
#include "tmex/Rom.h"

namespace {

constexpr const char* kRefusalEnd = ". Program will terminate";
constexpr std::size_t kMaxNameLength = 40;
constexpr std::size_t kMaxUnitLength = 12;
constexpr uint8_t kDs2450Family = 0x20;
// Past this a shown value is no longer a reading, and 5.12 V times it would
// leave the range a JSON number is read in.
constexpr double kMaxScale = 1e6;
// A password file holds one line; a key file one key and its chain.
constexpr std::size_t kMaxPasswordFile = 4 * 1024;
constexpr std::size_t kMaxKeyFile = 1024 * 1024;
constexpr std::size_t kMaxUsersFile = 64 * 1024;

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool Printable(const std::string& text) { return CleanText(text); }

// Characters, not bytes: a name in Cyrillic is as long as it looks.
bool AtMost(const std::string& text, std::size_t most) {
  std::size_t characters = 0;
  return CleanText(text, &characters) && characters <= most;
}

// A PEM key that needs a passphrase, which a service has no one to ask for.
bool Encrypted(const std::string& pem) {
  return pem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----") != std::string::npos ||
         pem.find("Proc-Type: 4,ENCRYPTED") != std::string::npos;
}

// Every warning is said, one after the other.
void Warn(Settings& settings, const std::string& text) {
  settings.warning += (settings.warning.empty() ? "" : " ") + text;
}

bool OthersCanRead(const std::filesystem::path& file) {
  struct stat st{};
  return ::stat(file.c_str(), &st) == 0 && (st.st_mode & S_IROTH) != 0;
}

// A topic level or prefix: no wildcards, no empty level, nothing that is
// not printable.
bool TopicText(const std::string& text, bool levels) {
  if (text.empty() || !Printable(text) || text.find_first_of("+#") != std::string::npos) return false;
  if (!levels) return text.find('/') == std::string::npos;
  return text.front() != '/' && text.back() != '/' && text.find("//") == std::string::npos;
}

// mqtt://host[:port] or mqtts://host[:port]; an IPv6 address in brackets.
bool TakeBroker(const std::string& value, MqttSetting& mqtt) {
  const auto scheme = value.find("://");
  if (scheme == std::string::npos) return false;
  const std::string kind = value.substr(0, scheme);
  if (kind != "mqtt" && kind != "mqtts") return false;
  mqtt.tls = kind == "mqtts";
  std::string rest = value.substr(scheme + 3);
  if (!rest.empty() && rest.back() == '/') rest.pop_back();
  std::string port;
  if (!rest.empty() && rest.front() == '[') {
    const auto close = rest.find(']');
    if (close == std::string::npos) return false;
    mqtt.host = rest.substr(1, close - 1);
    if (close + 1 < rest.size()) {
      if (rest[close + 1] != ':') return false;
      port = rest.substr(close + 2);
    }
  } else {
    const auto colon = rest.find(':');
    mqtt.host = rest.substr(0, colon);
    if (colon != std::string::npos) port = rest.substr(colon + 1);
  }
  if (mqtt.host.empty() || mqtt.host.find_first_of("/@ ?") != std::string::npos) return false;
  mqtt.port = mqtt.tls ? 8883 : 1883;
  if (!port.empty()) {
    int n = 0;
    const auto [stop, error] = std::from_chars(port.data(), port.data() + port.size(), n);
    if (error != std::errc() || stop != port.data() + port.size() || n < 1 || n > 65535) return false;
    mqtt.port = n;
  }
  return true;
}

// The file `value` names, beside qm471.conf unless absolute, into `into`;
// with `contents`, read as well (at most `limit` bytes). What is wrong with
// it, or nothing.
std::string NamedFile(const std::string& value, const std::filesystem::path& beside, std::string& into,
                      std::string* contents = nullptr, std::size_t limit = 0) {
  if (value.empty()) return "must name a file";
  const std::filesystem::path path = std::filesystem::path(value).is_absolute() ? std::filesystem::path(value) : beside / value;
  std::string why;
  if (contents != nullptr) {
    if (!ReadSmallFile(path, limit, *contents, why)) return "names " + path.string() + ", which cannot be read (" + why + ")";
  } else {
    const int fd = OpenRegularFile(path, why);
    if (fd < 0) return "names " + path.string() + ", which cannot be read (" + why + ")";
    ::close(fd);
  }
  into = path.string();
  return {};
}

// Refused here with its reason: the TLS library would otherwise ask for the
// passphrase on a terminal, from its own thread.
std::string KeyFile(const std::string& value, const std::filesystem::path& beside, std::string& into) {
  std::string pem;
  if (std::string wrong = NamedFile(value, beside, into, &pem, kMaxKeyFile); !wrong.empty()) return wrong;
  if (Encrypted(pem)) {
    return "names " + into + ", a key encrypted with a passphrase, which the monitor cannot ask for "
           "(decrypt it: openssl pkey -in KEY -out PLAIN, and keep PLAIN chmod 600)";
  }
  return {};
}

std::string TakeMqtt(const std::string& key, const std::string& value, const std::filesystem::path& beside,
                     Settings& settings) {
  MqttSetting& mqtt = settings.mqtt;
  auto file = [&](std::string& into, std::string* contents = nullptr, std::size_t limit = 0) {
    return NamedFile(value, beside, into, contents, limit);
  };
  if (key == "broker") {
    if (!TakeBroker(value, mqtt)) return "must be mqtt://host[:port] or mqtts://host[:port]";
  } else if (key == "username") {
    if (value.empty() || !Printable(value)) return "must be a user name";
    mqtt.username = value;
  } else if (key == "password") {
    if (!Printable(value)) return "must be printable";
    mqtt.password = value;
  } else if (key == "password_file") {
    std::string path, text;
    if (std::string wrong = file(path, &text, kMaxPasswordFile); !wrong.empty()) return wrong;
    mqtt.password = text.substr(0, text.find_first_of("\r\n"));
    if (!Printable(mqtt.password)) return "names " + path + ", whose first line is not UTF-8 text without control characters";
    if (OthersCanRead(path)) {
      Warn(settings, "Warning: the broker's password file " + path +
                         " can be read by every user of this machine (chmod 600 it, or 640 for a group).");
    }
  } else if (key == "ca_file") {
    return file(mqtt.caFile);
  } else if (key == "cert_file") {
    return file(mqtt.certFile);
  } else if (key == "key_file") {
    return KeyFile(value, beside, mqtt.keyFile);
  } else if (key == "site") {
    if (!TopicText(value, false)) return "must be one topic level: no /, + or #";
    mqtt.site = value;
  } else if (key == "topic_prefix") {
    if (!TopicText(value, true)) return "must be a topic without + or # and without empty levels";
    mqtt.topicPrefix = value;
  } else if (key == "discovery_prefix") {
    if (!TopicText(value, true)) return "must be a topic without + or # and without empty levels";
    mqtt.discoveryPrefix = value;
  } else if (key == "discovery") {
    if (value == "on" || value == "yes" || value == "true" || value == "1") mqtt.discovery = true;
    else if (value == "off" || value == "no" || value == "false" || value == "0") mqtt.discovery = false;
    else return "must be on or off";
  } else if (key == "keepalive") {
    int n = 0;
    const auto [stop, error] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (value.empty() || error != std::errc() || stop != value.data() + value.size() || n < 5 || n > 3600) {
      return "must be a number of seconds from 5 to 3600";
    }
    mqtt.keepalive = n;
  } else {
    return "is not a key of [mqtt] (they are broker, username, password, password_file, ca_file, cert_file, "
           "key_file, site, topic_prefix, discovery_prefix, discovery and keepalive)";
  }
  return {};
}

// A channel's key (A_name, A_unit, A_scale ... D_scale) into `channels`;
// what is wrong with it, or nothing when it was taken.
std::string TakeChannel(const std::string& key, const std::string& value, const std::string& section,
                        ChannelSettings& channels) {
  const std::string unknown =
      "is not a key of [" + section + "] (they are " + (section == "channels" ? "" : "id, ") +
      "A_name, A_unit, A_scale ... D_scale)" +
      (section == "channels" && key == "name"
           ? "; to name the converter of QM471ini.txt, give it a [converter NAME] section with its id= instead"
           : "");
  if (key.size() < 3 || key[0] < 'A' || key[0] > 'D' || key[1] != '_') return unknown;
  ChannelSetting& channel = channels[static_cast<std::size_t>(key[0] - 'A')];
  const std::string what = key.substr(2);
  if (what == "name") {
    if (value.empty() || !AtMost(value, kMaxNameLength)) {
      return "must be a name of 1 to " + std::to_string(kMaxNameLength) + " characters";
    }
    channel.name = value;
  } else if (what == "unit") {
    if (!AtMost(value, kMaxUnitLength)) {
      return "must be a unit of at most " + std::to_string(kMaxUnitLength) + " characters";
    }
    channel.unit = value;
  } else if (what == "scale") {
    double scale = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, scale);
    if (value.empty() || error != std::errc() || stop != end || !std::isfinite(scale) || scale == 0 ||
        std::fabs(scale) > kMaxScale) {
      return "must be a number other than 0, at most 1000000 either way, like 3.0 or -0.5";
    }
    channel.scale = scale;
  } else {
    return unknown;
  }
  return {};
}

// A further converter's ID: as the scan prints it (with or without IDA:),
// a DS2450's family and a right CRC, and no other converter's.
std::string TakeConverterId(std::string value, std::size_t line, Settings& settings) {
  if (value.rfind(kIdPrefix, 0) == 0) value.erase(0, kIdPrefix.size());
  const auto rom = value.size() == 16 ? tmex::RomFromText(value) : std::nullopt;
  if (!rom) return "must be a converter's ID, 16 hexadecimal digits as qm471-scan prints it, like IDA:0D00000007A35120";
  if ((*rom)[0] != kDs2450Family) {
    char family[3];
    std::snprintf(family, sizeof family, "%02X", (*rom)[0]);
    return std::string("names a device of family ") + family + ", not a DS2450 (family 20: the ID's last two digits)";
  }
  if (tmex::Crc8(std::span<const uint8_t>(rom->data(), 7)) != (*rom)[7]) {
    return "has a wrong check digit pair (its first two digits): the ID is mistyped";
  }
  for (const ConverterSetting& other : settings.converters) {
    if (other.rom == *rom) return "is the ID of [converter " + other.name + "] as well (line " + std::to_string(other.idLine) + ")";
  }
  ConverterSetting& converter = settings.converters.back();
  converter.rom = *rom;
  converter.idText = tmex::RomToText(*rom);
  converter.idLine = line;
  return {};
}

// An address literal and a port: 127.0.0.1:8471, [::]:8471. No host name:
// where the server listens is written, never looked up.
bool TakeListen(const std::string& value, HttpSetting& http) {
  std::string address, port;
  if (!value.empty() && value.front() == '[') {
    const auto close = value.find(']');
    if (close == std::string::npos || close + 1 >= value.size() || value[close + 1] != ':') return false;
    address = value.substr(1, close - 1);
    port = value.substr(close + 2);
    in6_addr six{};
    if (::inet_pton(AF_INET6, address.c_str(), &six) != 1) return false;
  } else {
    const auto colon = value.rfind(':');
    if (colon == std::string::npos) return false;
    address = value.substr(0, colon);
    port = value.substr(colon + 1);
    in_addr four{};
    if (::inet_pton(AF_INET, address.c_str(), &four) != 1) return false;
  }
  int n = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), n);
  if (error != std::errc() || end != port.data() + port.size() || n < 1 || n > 65535) return false;
  http.address = address;
  http.port = n;
  return true;
}

// A crypt(3) hash of a kind the system's library checks and that is still
// fit for passwords.
bool PasswordHash(const std::string& hash) {
  for (const char* prefix : {"$2b$", "$2y$", "$2a$", "$y$", "$6$"}) {
    if (hash.rfind(prefix, 0) == 0 && hash.size() > std::string_view(prefix).size() + 8) {
      return Printable(hash) && hash.find_first_of(" :") == std::string::npos;
    }
  }
  return false;
}

// crypt's alphabet as numbers; -1 for another character.
int CryptDigit(char c) {
  static constexpr std::string_view kDigits = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  const auto at = kDigits.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Why a hash costs more than a board can afford at every login (every
// failed one an attacker may ask for), or empty. The bounds are the common
// tools' defaults or a little above: bcrypt cost 12, SHA-512 crypt's
// 1,000,000 rounds, yescrypt's 16 MiB (mkpasswd's default).
std::string CostRefusal(const std::string& hash) {
  if (hash.rfind("$2", 0) == 0) {
    const bool digits = hash.size() > 7 && std::isdigit(static_cast<unsigned char>(hash[4])) &&
                        std::isdigit(static_cast<unsigned char>(hash[5])) && hash[6] == '$';
    const int cost = digits ? (hash[4] - '0') * 10 + (hash[5] - '0') : -1;
    if (cost < 4 || cost > kMostBcryptCost) {
      return "a bcrypt hash of cost " + (digits ? std::to_string(cost) : std::string("unreadable")) +
             ", where at most " + std::to_string(kMostBcryptCost) +
             " is checked at each login (mkpasswd -m bcrypt -R 12 makes one)";
    }
    return {};
  }
  if (hash.rfind("$6$rounds=", 0) == 0) {
    const std::string_view rest = std::string_view(hash).substr(10);
    const auto end = rest.find('$');
    uint64_t rounds = 0;
    const auto [stop, error] = std::from_chars(rest.data(), rest.data() + std::min(end, rest.size()), rounds);
    if (error != std::errc() || end == std::string_view::npos || stop != rest.data() + end ||
        rounds > kMostShaCryptRounds) {
      return "a SHA-512 crypt hash of " + std::string(rest.substr(0, std::min<std::size_t>(end, 12))) +
             " rounds, where at most " + std::to_string(kMostShaCryptRounds) +
             " are checked at each login (mkpasswd -m sha-512 makes one of 5000)";
    }
    return {};
  }
  if (hash.rfind("$y$", 0) == 0) {
    // $y$ flavour, log2 N - 1, r - 1 $: each one digit as mkpasswd writes
    // them; a check takes 128 N r bytes.
    const std::string_view params = std::string_view(hash).substr(3, hash.find('$', 3) - 3);
    const int n = params.size() == 3 ? CryptDigit(params[1]) : -1, r = params.size() == 3 ? CryptDigit(params[2]) : -1;
    if (CryptDigit(params.empty() ? '\0' : params[0]) < 0 || n < 0 || r < 0 || n >= 47 || r >= 47 ||
        (uint64_t{1} << (n + 1)) * static_cast<uint64_t>(r + 1) * 128 > kMostYescryptBytes) {
      return "a yescrypt hash whose parameters (" + std::string(params.substr(0, 12)) +
             ") take more than 16 MiB at each login, or more than its N and r (mkpasswd -m yescrypt makes one of "
             "j9T)";
    }
  }
  return {};
}

std::string TakeUsers(const std::string& path, const std::string& text, HttpSetting& http) {
  const std::vector<std::string> lines = SplitLines(text);
  for (std::size_t n = 1; n <= lines.size(); ++n) {
    const std::string line = Trim(lines[n - 1]);
    if (line.empty() || line[0] == '#') continue;
    const auto colon = line.find(':');
    const std::string name = line.substr(0, colon);
    if (colon == std::string::npos || name.empty() || !Printable(name) || !PasswordHash(line.substr(colon + 1))) {
      return "names " + path + ", whose line " + std::to_string(n) +
             " is not name:hash with a bcrypt, yescrypt or SHA-512 crypt hash (as mkpasswd makes them)";
    }
    if (std::string costly = CostRefusal(line.substr(colon + 1)); !costly.empty()) {
      return "names " + path + ", whose line " + std::to_string(n) + " has " + costly;
    }
    for (const auto& [other, hash] : http.users) {
      if (other == name) return "names " + path + ", whose line " + std::to_string(n) + " gives " + name + " again";
    }
    http.users.emplace_back(name, line.substr(colon + 1));
  }
  if (http.users.empty()) return "names " + path + ", which has no name:hash line";
  return {};
}

std::string TakeHttp(const std::string& key, const std::string& value, const std::filesystem::path& beside,
                     Settings& settings) {
  HttpSetting& http = settings.http;
  if (key == "listen") {
    if (!TakeListen(value, http)) {
      return "must be an address and a port, as 127.0.0.1:8471 (this machine alone) or [::]:8471 (every network)";
    }
  } else if (key == "cert_file") {
    return NamedFile(value, beside, http.certFile);
  } else if (key == "key_file") {
    return KeyFile(value, beside, http.keyFile);
  } else if (key == "users_file") {
    std::string path, text;
    if (std::string wrong = NamedFile(value, beside, path, &text, kMaxUsersFile); !wrong.empty()) return wrong;
    if (std::string wrong = TakeUsers(path, text, http); !wrong.empty()) return wrong;
    if (OthersCanRead(path)) {
      Warn(settings, "Warning: the HTTP users file " + path +
                         " can be read by every user of this machine (chmod 600 it, or 640 for a group).");
    }
  } else {
    return "is not a key of [http] (they are listen, cert_file, key_file and users_file)";
  }
  return {};
}

// Where a comment seems to start after a value: a ; or # after white space.
// qm471.conf, as QSettings reads it, has comments on lines of their own.
std::size_t CommentAfterValue(const std::string& value) {
  for (std::size_t i = 1; i < value.size(); ++i) {
    if ((value[i] == ';' || value[i] == '#') && (value[i - 1] == ' ' || value[i - 1] == '\t')) return i;
  }
  return std::string::npos;
}

// Keys whose values never hold a ; or # after white space (addresses, URLs,
// topic levels, speeds, IDs, numbers): such a tail is a comment meant for
// a line of its own, which would otherwise be taken as part of the value.
bool HoldsNoComment(const std::string& section, const std::string& key) {
  if (section == "port") return key == "device" || key == "speed";
  if (section == "mqtt") {
    return key == "broker" || key == "site" || key == "topic_prefix" || key == "discovery_prefix" ||
           key == "discovery" || key == "keepalive";
  }
  if (section == "http") return key == "listen";
  return key == "id" || (key.size() == 7 && key.compare(1, 6, "_scale") == 0);
}

constexpr const char* kCommentHint = "; a comment stands on a line of its own, starting with ; or #";

// The section a [name] line opens, or what is wrong with it. A converter's
// section is named with one space, however it was written.
std::string OpenSection(std::string& section, std::size_t line, Settings& settings) {
  if (section == "port" || section == "channels") return {};
  if (section == "mqtt") {
    settings.mqtt.enabled = true;
    return {};
  }
  if (section == "http") {
    settings.http.enabled = true;
    return {};
  }
  if (section == "converter" || section.rfind("converter ", 0) == 0) {
    const std::string name = section.size() > 10 ? Trim(section.substr(10)) : std::string();
    if (!ConverterName(name)) {
      return "[" + section + "] needs a name of 1 to " + std::to_string(kMaxConverterName) +
             " letters, digits, - or _ after converter, like [converter boiler]";
    }
    for (const ConverterSetting& other : settings.converters) {
      if (other.name == name) return "[converter " + name + "] is given twice";
      // The names go in file names: on a file system that ignores case
      // the two would write one record.
      if (SameConverterName(name, other.name)) {
        return "[converter " + name + "] differs from [converter " + other.name +
               "] only in case, and their record files would be one where case is not told apart";
      }
    }
    ConverterSetting converter;
    converter.name = name;
    converter.line = line;
    settings.converters.push_back(converter);
    section = "converter " + name;
    return {};
  }
  return "[" + section + "] is not a section it knows (they are [port], [channels], [converter NAME], [mqtt] and [http])";
}

// Says what is wrong with `value` for `key` in `section`, or nothing when
// it was taken.
std::string Take(const std::string& section, const std::string& key, const std::string& value, std::size_t line,
                 const std::filesystem::path& beside, Settings& settings) {
  if (section == "mqtt") return TakeMqtt(key, value, beside, settings);
  if (section == "http") return TakeHttp(key, value, beside, settings);
  if (section == "port") {
    if (key == "speed") {
      if (value != "standard" && value != "overdrive") return "must be standard or overdrive";
      settings.overdrive = value == "overdrive";
      return {};
    }
    if (key != "device") return "is not a key of [port] (they are device and speed)";
    if (value.empty() || value.front() != '/' || !Printable(value)) {
      return "must be a device's absolute path, like /dev/ttyUSB1";
    }
    settings.device = value;
    return {};
  }
  if (section == "channels") {
    if (settings.channelsLine == 0) settings.channelsLine = line;
    return TakeChannel(key, value, section, settings.channels);
  }
  const std::string named = "converter " + settings.converters.back().name;
  if (key == "id") return TakeConverterId(value, line, settings);
  return TakeChannel(key, value, named, settings.converters.back().channels);
}

// What only the whole section shows.
template <typename Refuse>
bool FinishHttp(std::size_t httpLine, const std::set<std::string>& seen, Refuse& refuse, Settings& settings) {
  if (!settings.http.enabled) return true;
  auto given = [&](const char* key) { return seen.count(std::string("http/") + key) != 0; };
  if (!given("listen")) {
    return refuse(httpLine, "[http] needs listen=, an address and a port, as listen=127.0.0.1:8471");
  }
  if (given("cert_file") != given("key_file")) return refuse(httpLine, "[http] needs cert_file= and key_file= together");
  // Basic authentication sends the password as it is: on a network, only
  // TLS keeps it from every machine on the way.
  const HttpSetting& http = settings.http;
  const bool loopback = http.address == "::1" || http.address.rfind("127.", 0) == 0;
  if (!http.users.empty() && http.certFile.empty() && !loopback) {
    Warn(settings, "Warning: [http] asks for a password without TLS on " + http.address +
                       ": it crosses the network as it is (give cert_file= and key_file=).");
  }
  return true;
}

template <typename Refuse>
bool Finish(std::size_t mqttLine, const std::set<std::string>& seen, Refuse& refuse,
            const std::filesystem::path& file, Settings& settings) {
  MqttSetting& mqtt = settings.mqtt;
  if (!mqtt.enabled) return true;
  auto given = [&](const char* key) { return seen.count(std::string("mqtt/") + key) != 0; };
  if (!given("broker")) return refuse(mqttLine, "[mqtt] needs broker=, as broker=mqtt://localhost");
  if (given("password") && given("password_file")) {
    return refuse(mqttLine, "[mqtt] has password= and password_file=: give one");
  }
  if ((given("password") || given("password_file")) && !given("username")) {
    return refuse(mqttLine, "[mqtt] has a password without username=");
  }
  if (given("cert_file") != given("key_file")) return refuse(mqttLine, "[mqtt] needs cert_file= and key_file= together");
  if (!mqtt.tls && (given("ca_file") || given("cert_file"))) {
    return refuse(mqttLine, "[mqtt] has ca_file= or cert_file= for a broker without TLS: use mqtts://");
  }
  if (given("password") && OthersCanRead(file)) {
    Warn(settings, "Warning: " + file.string() +
                       " holds the broker's password and can be read by every user of this machine (chmod 600 it, "
                       "or use password_file=).");
  }
  if (mqtt.site.empty()) {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    mqtt.site = host;
    for (char& c : mqtt.site) {
      if (c == '/' || c == '+' || c == '#') c = '_';
    }
    if (mqtt.site.empty() || !Printable(mqtt.site)) mqtt.site = "qm471";
  }
  return true;
}

}  // namespace

bool SameConverterName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool ConverterName(const std::string& name) {
  return !name.empty() && name.size() <= kMaxConverterName && std::all_of(name.begin(), name.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
         });
}

bool ReadSettings(const std::filesystem::path& file, Settings& settings, std::string& refusal) {
  settings = Settings{};
  // Absent is no refusal; a link to nothing, or one that loops, is a file
  // meant to be there, and refused with its reason.
  struct stat link{};
  if (::lstat(file.c_str(), &link) != 0 && errno == ENOENT) return true;
  auto refuse = [&](std::size_t line, const std::string& what) {
    refusal = file.string() + (line > 0 ? ", line " + std::to_string(line) : std::string()) + ": " +
              what + kRefusalEnd;
    settings = Settings{};
    return false;
  };
  std::string text, why;
  if (!ReadSmallFile(file, kIniFileMaxBytes, text, why)) return refuse(0, why);
  // Editors on other systems put one there; QSettings skips it as well.
  if (StartsWithBom(text)) text.erase(0, 3);

  std::string section;
  std::size_t mqttLine = 0, httpLine = 0;
  std::set<std::string> seen;
  const std::vector<std::string> lines = SplitLines(text);
  for (std::size_t n = 1; n <= lines.size(); ++n) {
    const std::string line = Trim(lines[n - 1]);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    std::string spaced = line;
    std::replace(spaced.begin(), spaced.end(), '\t', ' ');
    if (!Printable(spaced)) {
      // Named by its key where that much can be read.
      const std::string key = Trim(line.substr(0, line.find('=')));
      if (line.find('=') != std::string::npos && Printable(key) && !key.empty()) {
        return refuse(n, "key " + key + " must be UTF-8 text without control characters");
      }
      return refuse(n, "the line is not UTF-8 text, or holds a control character");
    }
    if (line.front() == '[') {
      if (line.back() != ']') return refuse(n, "a section's name must end with ]");
      section = Trim(line.substr(1, line.size() - 2));
      if (std::string wrong = OpenSection(section, n, settings); !wrong.empty()) return refuse(n, wrong);
      if (section == "mqtt") mqttLine = n;
      if (section == "http") httpLine = n;
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string::npos) return refuse(n, "\"" + line + "\" is not a key=value line");
    const std::string key = Trim(line.substr(0, equals));
    std::string value = Trim(line.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    if (section.empty()) return refuse(n, "key " + key + " comes before any [section]");
    if (!seen.insert(section + "/" + key).second) {
      return refuse(n, "key " + key + " of [" + section + "] is given twice");
    }
    const std::size_t comment = CommentAfterValue(value);
    if (comment != std::string::npos && HoldsNoComment(section, key)) {
      return refuse(n, "key " + key + " has \"" + Trim(value.substr(comment)) + "\" after its value" + kCommentHint);
    }
    const std::string wrong = Take(section, key, value, n, file.parent_path(), settings);
    if (!wrong.empty()) {
      return refuse(n, "key " + key + " " + wrong + (comment != std::string::npos ? kCommentHint : ""));
    }
  }
  for (const ConverterSetting& converter : settings.converters) {
    if (converter.idText.empty()) {
      return refuse(converter.line, "[converter " + converter.name + "] needs id=, its ID as qm471-scan prints it");
    }
  }
  return FinishHttp(httpLine, seen, refuse, settings) && Finish(mqttLine, seen, refuse, file, settings);
}

std::string TakeFirstConverter(const std::filesystem::path& file, Settings& settings,
                               const std::array<uint8_t, 8>& rom) {
  const auto section = std::find_if(settings.converters.begin(), settings.converters.end(),
                                    [&rom](const ConverterSetting& c) { return c.rom == rom; });
  if (section == settings.converters.end()) return {};
  if (settings.channelsLine > 0) {
    return file.string() + ", line " + std::to_string(settings.channelsLine) + ": [channels] gives the channels of "
           "the converter of QM471ini.txt, and so does [converter " + section->name + "] (line " +
           std::to_string(section->line) + ", its ID): give them in one of the two" + kRefusalEnd;
  }
  settings.firstName = section->name;
  settings.channels = section->channels;
  settings.converters.erase(section);
  return {};
}

std::string RefusalReason(std::string refusal) {
  const std::string_view end = kRefusalEnd;
  if (refusal.ends_with(end)) refusal.resize(refusal.size() - end.size());
  return refusal;
}
