#pragma once
// The optional settings beside QM471ini.txt: qm471.conf, INI syntax (as
// Qt's QSettings reads it). Read once, by this reader, for both programs.
//
//   [port]
//   device=/dev/serial/by-id/usb-FTDI_...   the adapter's device, in place
//                                           of the port digit's
//   speed=overdrive                         (the service's) the net read at
//                                           overdrive where it carries it
//   [channels]
//   A_name=Battery  A_unit=V  A_scale=3.0   (A to D) what shows readings
//                                           elsewhere calls the channel
//   [converter boiler]                      (the service's) a further DS2450
//   id=IDA:A766554433221120                 on the same net, its ID as the
//   A_name=Flow  A_unit=°C  A_scale=20      scan prints it, and its channels
//   [mqtt]
//   broker=mqtts://broker.example:8883      where the readings are published
//   (and username, password or password_file, ca_file, cert_file, key_file,
//   site, topic_prefix, discovery_prefix, discovery, keepalive)
//   [http]                                  (the service's) a read-only page
//   listen=127.0.0.1:8471                   and metrics, on this address
//   (and cert_file, key_file, users_file)

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ConverterDescription.h"
#include "core/MonitorState.h"
#include "core/Toolkit.h"

inline constexpr const char* kSettingsFileName = "qm471.conf";


// Publishing to an MQTT broker; `enabled` once the section is there.
struct MqttSetting {
  bool enabled = false;
  bool tls = false;  // mqtts://
  std::string host;
  int port = 0;
  std::string username;
  std::string password;  // from password= or the first line of password_file
  std::string caFile, certFile, keyFile;  // absolute, or beside the file
  std::string site;                       // the host name unless given
  std::string topicPrefix = "qm471";
  std::string discoveryPrefix = "homeassistant";
  bool discovery = true;
  int keepalive = 30;  // seconds; the broker says "offline" after 1.5 times it
};

// The service's read-only HTTP server; `enabled` once the section is there.
// The costliest users_file hashes taken: each login that is not known
// already costs one hash, on a board too.
inline constexpr int kMostBcryptCost = 12;
inline constexpr uint64_t kMostShaCryptRounds = 1000000;
inline constexpr uint64_t kMostYescryptBytes = 16 * 1024 * 1024;

struct HttpSetting {
  bool enabled = false;
  std::string address;  // an IPv4 or IPv6 literal, as listen= writes it
  int port = 0;
  std::string certFile, keyFile;  // TLS when given, absolute or beside the file
  // users_file's lines: a name and its crypt(3) hash (bcrypt, yescrypt or
  // SHA-512 crypt); none: no login asked for.
  std::vector<std::pair<std::string, std::string>> users;
  friend bool operator==(const HttpSetting&, const HttpSetting&) = default;
};

inline constexpr std::size_t kMaxConverterName = 32;
// A further converter's name: 1 to kMaxConverterName letters, digits, - or _.
bool ConverterName(const std::string& name);
// Two names that are one where a file system ignores case.
bool SameConverterName(const std::string& a, const std::string& b);

// A DS2450 on the same net besides the one of QM471ini.txt: read by the
// service, not by the window.
struct ConverterSetting {
  std::string name;   // letters, digits, - and _: it goes in file names and topics
  std::string idText; // the sixteen hex digits, as QM471ini.txt's line 4 has them
  std::array<uint8_t, 8> rom{};
  ChannelSettings channels{{{"A"}, {"B"}, {"C"}, {"D"}}};
  std::size_t line = 0;    // where the section and its id= are, for a refusal found later
  std::size_t idLine = 0;
};

struct Settings {
  std::string device;  // empty: the port digit's device
  bool overdrive = false;  // speed=overdrive: the service's net read at overdrive
  // The converter of QM471ini.txt: its channels, from [channels] or from the
  // [converter NAME] section with its ID (TakeFirstConverter), and then
  // that section's name.
  ChannelSettings channels{{{"A"}, {"B"}, {"C"}, {"D"}}};
  std::string firstName;
  std::size_t channelsLine = 0;  // the first key of [channels], 0 for none
  std::vector<ConverterSetting> converters;  // in the file's order
  MqttSetting mqtt;
  HttpSetting http;
  // Said once at start, the settings taken all the same: a password that
  // others can read.
  std::string warning;
};

// Reads `file` into `settings`. A missing file leaves the defaults and is
// no refusal. False, with a message that names the file, the line and the
// key, for anything it does not know or cannot take; `settings` is then
// left at its defaults.
bool ReadSettings(const std::filesystem::path& file, Settings& settings, std::string& refusal);
// A refusal without the words that end the program, for whoever goes on
// without the file (a reload, the plot).
std::string RefusalReason(std::string refusal);
// A [converter NAME] section whose id= is the one QM471ini.txt names (`rom`)
// names that converter: its name and channels become the first's, and it
// leaves the further converters. Refused, as the reader refuses (with the
// file, the line and the end), where [channels] gives the first's channels
// as well; empty when taken, or when no section has its ID.
std::string TakeFirstConverter(const std::filesystem::path& file, Settings& settings,
                               const std::array<uint8_t, 8>& rom);

namespace tmex {
class Driver;
}

// Reads `file` and points the configured port at its device. A refusal is
// shown, asks to end the program and gives false. `settings`, when given,
// receives what was read.
bool TakeSettings(const std::filesystem::path& file, tmex::Driver& driver, MonitorState& st,
                  Toolkit& ui, Settings* settings = nullptr);
