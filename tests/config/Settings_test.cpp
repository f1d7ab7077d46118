// qm471.conf: the keys both programs take and what they refuse, as one
// table of cases.

#include "config/Settings.h"
#include "tmex/Rom.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

namespace {

struct SettingsCase {
  const char* name;
  const char* text;
  // Empty: taken. Otherwise what the refusal must say after the file's name.
  const char* refusal;
  std::function<void(const Settings&)> check;
};
void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

class SettingsFile : public ::testing::TestWithParam<SettingsCase> {
 protected:
  SettingsFile() {
    file_ = std::filesystem::temp_directory_path() /
            ("qm471-settings-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".conf");
  }
  ~SettingsFile() override { std::filesystem::remove(file_); }
  void Write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }

  std::filesystem::path file_;
  static inline int counter_ = 0;
};

TEST_P(SettingsFile, TakesItsKeysAndRefusesWithFileLineAndKey) {
  const SettingsCase& c = GetParam();
  Write(c.text);
  Settings settings;
  settings.device = "stale";  // whatever it held before is not kept
  std::string refusal;
  const bool taken = ReadSettings(file_, settings, refusal);
  if (*c.refusal == '\0') {
    ASSERT_TRUE(taken) << refusal;
    if (c.check) c.check(settings);
  } else {
    EXPECT_FALSE(taken);
    EXPECT_EQ(refusal, file_.string() + c.refusal + ". Program will terminate");
    EXPECT_EQ(settings.device, "");  // nothing half-taken
    EXPECT_EQ(settings.channels[0].name, "A");
    EXPECT_TRUE(settings.converters.empty());
  }
}

const SettingsCase kCases[] = {
    {"EmptyFileChangesNothing", "", "",
     [](const Settings& s) {
       EXPECT_EQ(s.device, "");
       EXPECT_EQ(s.channels[3].name, "D");
       EXPECT_EQ(s.channels[3].unit, "V");
       EXPECT_EQ(s.channels[3].scale, 1.0);
     }},
    {"DevicePathAndChannels",
     "; a board in the shed\r\n[port]\r\ndevice = /dev/serial/by-id/usb-FTDI_FT232R-if00-port0\r\n\r\n"
     "[channels]\r\nA_name=Battery\r\nA_scale=3.0\r\nA_unit=V\r\nD_name=\"Tank level\"\r\nD_unit=%\r\n"
     "D_scale=-19.5\r\n# end\r\n",
     "",
     [](const Settings& s) {
       EXPECT_EQ(s.device, "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0");
       EXPECT_EQ(s.channels[0].name, "Battery");
       EXPECT_EQ(s.channels[0].scale, 3.0);
       EXPECT_EQ(s.channels[3].name, "Tank level");
       EXPECT_EQ(s.channels[3].unit, "%");
       EXPECT_EQ(s.channels[3].scale, -19.5);
       EXPECT_EQ(s.channels[1].name, "B");
     }},
    {"AnEmptyUnitIsAPlainNumber", "[channels]\nB_unit=\n", "",
     [](const Settings& s) { EXPECT_EQ(s.channels[1].unit, ""); }},
    {"UnknownKeyOfPort", "[port]\nbaud=9600\n", ", line 2: key baud is not a key of [port] (they are device and speed)", {}},
    {"SpeedOverdrive", "[port]\nspeed=overdrive\n", "", [](const Settings& s) { EXPECT_TRUE(s.overdrive); }},
    {"SpeedStandardIsTheDefault", "[port]\nspeed=standard\n", "", [](const Settings& s) { EXPECT_FALSE(s.overdrive); }},
    {"SpeedOfAnotherName", "[port]\nspeed=fast\n", ", line 2: key speed must be standard or overdrive", {}},
    {"UnknownChannelKey", "[channels]\n\nA_scal=3\n",
     ", line 3: key A_scal is not a key of [channels] (they are A_name, A_unit, A_scale ... D_scale)", {}},
    {"ChannelBeyondD", "[channels]\nE_name=Fifth\n",
     ", line 2: key E_name is not a key of [channels] (they are A_name, A_unit, A_scale ... D_scale)", {}},
    {"UnknownSection", "[serial]\n",
     ", line 1: [serial] is not a section it knows (they are [port], [channels], [converter NAME], [mqtt] and [http])", {}},
    {"BrokerWithItsDefaults", "[mqtt]\nbroker=mqtt://broker.example\n", "",
     [](const Settings& s) {
       EXPECT_TRUE(s.mqtt.enabled);
       EXPECT_FALSE(s.mqtt.tls);
       EXPECT_EQ(s.mqtt.host, "broker.example");
       EXPECT_EQ(s.mqtt.port, 1883);
       EXPECT_EQ(s.mqtt.topicPrefix, "qm471");
       EXPECT_EQ(s.mqtt.discoveryPrefix, "homeassistant");
       EXPECT_TRUE(s.mqtt.discovery);
       EXPECT_FALSE(s.mqtt.site.empty());  // the host name
       EXPECT_EQ(s.warning, "");
     }},
    {"BrokerWithTlsAndEverything",
     "[mqtt]\nbroker=mqtts://[::1]:8884\nusername=shed\npassword=s3cret\nsite=shed\ntopic_prefix=farm/qm471\n"
     "discovery_prefix=ha\ndiscovery=off\nkeepalive=10\n",
     "",
     [](const Settings& s) {
       EXPECT_TRUE(s.mqtt.tls);
       EXPECT_EQ(s.mqtt.host, "::1");
       EXPECT_EQ(s.mqtt.port, 8884);
       EXPECT_EQ(s.mqtt.username, "shed");
       EXPECT_EQ(s.mqtt.password, "s3cret");
       EXPECT_EQ(s.mqtt.site, "shed");
       EXPECT_EQ(s.mqtt.topicPrefix, "farm/qm471");
       EXPECT_EQ(s.mqtt.discoveryPrefix, "ha");
       EXPECT_FALSE(s.mqtt.discovery);
       EXPECT_EQ(s.mqtt.keepalive, 10);
     }},
    {"BrokerNotAUrl", "[mqtt]\nbroker=broker.example:1883\n",
     ", line 2: key broker must be mqtt://host[:port] or mqtts://host[:port]", {}},
    {"BrokerPortOutOfRange", "[mqtt]\nbroker=mqtt://broker.example:70000\n",
     ", line 2: key broker must be mqtt://host[:port] or mqtts://host[:port]", {}},
    {"MqttWithoutBroker", "[mqtt]\nsite=shed\n", ", line 1: [mqtt] needs broker=, as broker=mqtt://localhost", {}},
    {"PasswordTwice", "[mqtt]\nbroker=mqtt://h\nusername=u\npassword=p\npassword_file=/etc/hostname\n",
     ", line 1: [mqtt] has password= and password_file=: give one", {}},
    {"PasswordWithoutUser", "[mqtt]\nbroker=mqtt://h\npassword=p\n", ", line 1: [mqtt] has a password without username=",
     {}},
    {"CaFileWithoutTls", "[mqtt]\nbroker=mqtt://h\nca_file=/etc/hostname\n",
     ", line 1: [mqtt] has ca_file= or cert_file= for a broker without TLS: use mqtts://", {}},
    {"CertWithoutKey", "[mqtt]\nbroker=mqtts://h\ncert_file=/etc/hostname\n",
     ", line 1: [mqtt] needs cert_file= and key_file= together", {}},
    {"CaFileMissing", "[mqtt]\nbroker=mqtts://h\nca_file=/nonexistent/ca.pem\n",
     ", line 3: key ca_file names /nonexistent/ca.pem, which cannot be read (No such file or directory)", {}},
    {"SiteWithWildcard", "[mqtt]\nbroker=mqtt://h\nsite=shed/#\n", ", line 3: key site must be one topic level: no /, + or #",
     {}},
    {"PrefixWithEmptyLevel", "[mqtt]\nbroker=mqtt://h\ntopic_prefix=farm//x\n",
     ", line 3: key topic_prefix must be a topic without + or # and without empty levels", {}},
    {"DiscoveryNeitherOnNorOff", "[mqtt]\nbroker=mqtt://h\ndiscovery=maybe\n", ", line 3: key discovery must be on or off",
     {}},
    {"KeepaliveTooShort", "[mqtt]\nbroker=mqtt://h\nkeepalive=1\n",
     ", line 3: key keepalive must be a number of seconds from 5 to 3600", {}},
    {"UnknownMqttKey", "[mqtt]\nbroker=mqtt://h\nqos=1\n",
     ", line 3: key qos is not a key of [mqtt] (they are broker, username, password, password_file, ca_file, "
     "cert_file, key_file, site, topic_prefix, discovery_prefix, discovery and keepalive)",
     {}},
    {"KeyBeforeAnySection", "device=/dev/ttyUSB1\n", ", line 1: key device comes before any [section]", {}},
    {"LineWithoutEquals", "[port]\n/dev/ttyUSB1\n", ", line 2: \"/dev/ttyUSB1\" is not a key=value line", {}},
    {"UnclosedSection", "[port\n", ", line 1: a section's name must end with ]", {}},
    {"RelativeDevice", "[port]\ndevice=ttyUSB1\n",
     ", line 2: key device must be a device's absolute path, like /dev/ttyUSB1", {}},
    {"ScaleNotANumber", "[channels]\nC_scale=three\n",
     ", line 2: key C_scale must be a number other than 0, at most 1000000 either way, like 3.0 or -0.5", {}},
    {"ScaleWithTrailingText", "[channels]\nC_scale=3.0V\n",
     ", line 2: key C_scale must be a number other than 0, at most 1000000 either way, like 3.0 or -0.5", {}},
    {"ScaleZero", "[channels]\nC_scale=0\n", ", line 2: key C_scale must be a number other than 0, at most 1000000 either way, like 3.0 or -0.5", {}},
    {"ScaleInfinite", "[channels]\nC_scale=inf\n",
     ", line 2: key C_scale must be a number other than 0, at most 1000000 either way, like 3.0 or -0.5", {}},
    {"EmptyName", "[channels]\nA_name=\n", ", line 2: key A_name must be a name of 1 to 40 characters", {}},
    {"LongUnit", "[channels]\nA_unit=kilowatt-hours\n", ", line 2: key A_unit must be a unit of at most 12 characters", {}},
    {"ControlCharacterInName", "[channels]\nA_name=Bat\x01tery\n",
     ", line 2: key A_name must be UTF-8 text without control characters", {}},
    // What a fuzzer or another system's editor leaves: each refused with the
    // line and the key, before it reaches a topic, a payload or a library.
    {"SiteNotUtf8", "[mqtt]\nbroker=mqtt://h\nsite=sh\xff" "ed\n",
     ", line 3: key site must be UTF-8 text without control characters", {}},
    {"SiteWithAC1Control", "[mqtt]\nbroker=mqtt://h\nsite=sh\xc2\x85" "ed\n",
     ", line 3: key site must be UTF-8 text without control characters", {}},
    {"TopicPrefixNotUtf8", "[mqtt]\nbroker=mqtt://h\ntopic_prefix=farm/\xe2\x82\n",
     ", line 3: key topic_prefix must be UTF-8 text without control characters", {}},
    {"UnitInAnOverlongForm", "[channels]\nA_unit=\xc0\xaf\n",
     ", line 2: key A_unit must be UTF-8 text without control characters", {}},
    {"KeyNotUtf8", "[channels]\nA_n\xffme=x\n", ", line 2: the line is not UTF-8 text, or holds a control character", {}},
    {"ScaleBeyondWhatPublishes", "[channels]\nC_scale=1e308\n",
     ", line 2: key C_scale must be a number other than 0, at most 1000000 either way, like 3.0 or -0.5", {}},
    {"ScaleAtItsLimit", "[channels]\nC_scale=-1000000\n", "",
     [](const Settings& s) { EXPECT_EQ(s.channels[2].scale, -1e6); }},
    {"NameOf40CyrillicLetters",
     "[channels]\nB_name=\xd0\x91\xd0\xb0\xd1\x82\xd0\xb0\xd1\x80\xd0\xb5\xd1\x8f\xd0\x91\xd0\xb0\xd1\x82"
     "\xd0\xb0\xd1\x80\xd0\xb5\xd1\x8f\xd0\x91\xd0\xb0\xd1\x82\xd0\xb0\xd1\x80\xd0\xb5\xd1\x8f\xd0\x91"
     "\xd0\xb0\xd1\x82\xd0\xb0\xd1\x80\xd0\xb5\xd1\x8f\xd0\x91\xd0\xb0\xd1\x82\xd0\xb0\xd1\x80\xd0\xb5\xd1"
     "\x8f\xd0\x91\xd0\xb0\xd1\x82\xd0\xb0\xd1\x80\n",
     "", [](const Settings& s) { EXPECT_EQ(s.channels[1].name.size(), 80u); }},
    {"NameOf41CyrillicLetters",
     "[channels]\nB_name=\xd0\x91\xd0\xb0\xd1\x82\xd0\xb0\xd1\x80\xd0\xb5\xd1\x8f\xd0\x91\xd0\xb0\xd1\x82"
     "\xd0\xb0\xd1\x80\xd0\xb5\xd1\x8f\xd0\x91\xd0\xb0\xd1\x82\xd0\xb0\xd1\x80\xd0\xb5\xd1\x8f\xd0\x91"
     "\xd0\xb0\xd1\x82\xd0\xb0\xd1\x80\xd0\xb5\xd1\x8f\xd0\x91\xd0\xb0\xd1\x82\xd0\xb0\xd1\x80\xd0\xb5\xd1"
     "\x8f\xd0\x91\xd0\xb0\xd1\x82\xd0\xb0\xd1\x80\xd0\xb5\n",
     ", line 2: key B_name must be a name of 1 to 40 characters", {}},
    {"AByteOrderMarkIsSkipped", "\xef\xbb\xbf[channels]\nA_name=Battery\n", "",
     [](const Settings& s) { EXPECT_EQ(s.channels[0].name, "Battery"); }},
    {"KeyGivenTwice", "[channels]\nA_name=One\nA_name=Two\n", ", line 3: key A_name of [channels] is given twice", {}},
    {"FurtherConvertersInTheFilesOrder",
     "[converter boiler]\nid=IDA:A766554433221120\nA_name=Flow\nA_unit=\xc2\xb0" "C\nA_scale=20\n"
     "[converter  Shed_2-b ]\nid=2906e5d4c3b2a120\n[channels]\nA_name=Battery\n",
     "",
     [](const Settings& s) {
       ASSERT_EQ(s.converters.size(), 2u);
       EXPECT_EQ(s.converters[0].name, "boiler");
       EXPECT_EQ(s.converters[0].idText, "A766554433221120");
       EXPECT_EQ(s.converters[0].rom[0], 0x20);
       EXPECT_EQ(s.converters[0].rom[7], 0xA7);
       EXPECT_EQ(s.converters[0].channels[0].name, "Flow");
       EXPECT_EQ(s.converters[0].channels[0].scale, 20.0);
       EXPECT_EQ(s.converters[0].channels[1].name, "B");
       EXPECT_EQ(s.converters[1].name, "Shed_2-b");
       EXPECT_EQ(s.converters[1].idText, "2906E5D4C3B2A120");
       EXPECT_EQ(s.channels[0].name, "Battery");  // the first converter's, apart
     }},
    {"ConverterWithoutAName", "[converter]\nid=A766554433221120\n",
     ", line 1: [converter] needs a name of 1 to 32 letters, digits, - or _ after converter, like [converter boiler]", {}},
    {"ConverterNameWithASpace", "[converter big tank]\nid=A766554433221120\n",
     ", line 1: [converter big tank] needs a name of 1 to 32 letters, digits, - or _ after converter, like "
     "[converter boiler]", {}},
    {"ConverterNameWithASlash", "[converter ../x]\nid=A766554433221120\n",
     ", line 1: [converter ../x] needs a name of 1 to 32 letters, digits, - or _ after converter, like "
     "[converter boiler]", {}},
    {"ConverterNameTwice", "[converter tank]\nid=A766554433221120\n[converter tank]\nid=2906E5D4C3B2A120\n",
     ", line 3: [converter tank] is given twice", {}},
    {"ConverterNameDifferingOnlyInCase", "[converter boiler]\nid=A766554433221120\n[converter Boiler]\nid=2906E5D4C3B2A120\n",
     ", line 3: [converter Boiler] differs from [converter boiler] only in case, and their record files would be one "
     "where case is not told apart", {}},
    {"ConverterIdTwice", "[converter a]\nid=A766554433221120\n\n[converter b]\nid=IDA:A766554433221120\n",
     ", line 5: key id is the ID of [converter a] as well (line 2)", {}},
    {"ConverterWithoutId", "[converter tank]\nA_name=Level\n[mqtt]\nbroker=mqtt://localhost\n",
     ", line 1: [converter tank] needs id=, its ID as qm471-scan prints it", {}},
    {"ConverterIdNotHex", "[converter tank]\nid=IDA:A76655443322112G\n",
     ", line 2: key id must be a converter's ID, 16 hexadecimal digits as qm471-scan prints it, like "
     "IDA:0D00000007A35120", {}},
    {"ConverterIdTooShort", "[converter tank]\nid=A7665544332211\n",
     ", line 2: key id must be a converter's ID, 16 hexadecimal digits as qm471-scan prints it, like "
     "IDA:0D00000007A35120", {}},
    {"ConverterIdOfAnotherFamily", "[converter tank]\nid=A766554433221128\n",
     ", line 2: key id names a device of family 28, not a DS2450 (family 20: the ID's last two digits)", {}},
    {"ConverterIdWithAWrongCrc", "[converter tank]\nid=A866554433221120\n",
     ", line 2: key id has a wrong check digit pair (its first two digits): the ID is mistyped", {}},
    {"ConverterKeyNotKnown", "[converter tank]\nid=A766554433221120\nE_name=Five\n",
     ", line 3: key E_name is not a key of [converter tank] (they are id, A_name, A_unit, A_scale ... D_scale)", {}},
    {"ConverterKeyTwice", "[converter tank]\nid=A766554433221120\nB_unit=l\nB_unit=m3\n",
     ", line 4: key B_unit of [converter tank] is given twice", {}},
    {"HttpOnTheBoardAlone", "[http]\nlisten=127.0.0.1:8471\n", "",
     [](const Settings& s) {
       EXPECT_TRUE(s.http.enabled);
       EXPECT_EQ(s.http.address, "127.0.0.1");
       EXPECT_EQ(s.http.port, 8471);
       EXPECT_TRUE(s.http.users.empty());
       EXPECT_TRUE(s.http.certFile.empty());
     }},
    {"HttpOnEveryNetwork", "[http]\nlisten=[::]:8080\n", "",
     [](const Settings& s) {
       EXPECT_EQ(s.http.address, "::");
       EXPECT_EQ(s.http.port, 8080);
     }},
    {"HttpOffWithoutTheSection", "[port]\nspeed=standard\n", "",
     [](const Settings& s) { EXPECT_FALSE(s.http.enabled); }},
    {"HttpWithoutListen", "[http]\n", ", line 1: [http] needs listen=, an address and a port, as listen=127.0.0.1:8471",
     {}},
    {"HttpListenOnAHostName", "[http]\nlisten=localhost:8471\n",
     ", line 2: key listen must be an address and a port, as 127.0.0.1:8471 (this machine alone) or [::]:8471 "
     "(every network)",
     {}},
    {"HttpListenWithoutAPort", "[http]\nlisten=127.0.0.1\n",
     ", line 2: key listen must be an address and a port, as 127.0.0.1:8471 (this machine alone) or [::]:8471 "
     "(every network)",
     {}},
    {"HttpListenOnPortZero", "[http]\nlisten=[::1]:0\n",
     ", line 2: key listen must be an address and a port, as 127.0.0.1:8471 (this machine alone) or [::]:8471 "
     "(every network)",
     {}},
    {"HttpIpv6WithoutBrackets", "[http]\nlisten=:::8471\n",
     ", line 2: key listen must be an address and a port, as 127.0.0.1:8471 (this machine alone) or [::]:8471 "
     "(every network)",
     {}},
    {"HttpKeyOfAnotherName", "[http]\nlisten=127.0.0.1:8471\nport=80\n",
     ", line 3: key port is not a key of [http] (they are listen, cert_file, key_file and users_file)", {}},
    {"HttpCertificateWithoutKey", "[http]\nlisten=127.0.0.1:8471\ncert_file=/etc/hostname\n",
     ", line 1: [http] needs cert_file= and key_file= together", {}},
    // A comment after a value that cannot hold one is refused, never taken
    // into it (a topic level "shed   ; default: …"); where it can (a
    // name), the value is taken whole.
    {"ACommentAfterTheSiteIsRefusedNotTaken", "[mqtt]\nbroker=mqtt://localhost\nsite=shed   ; default: the host name\n",
     ", line 3: key site has \"; default: the host name\" after its value; a comment stands on a line of its own, "
     "starting with ; or #",
     {}},
    {"ACommentAfterListenIsRefusedWithTheHint", "[http]\nlisten=127.0.0.1:8471\t# this machine alone\n",
     ", line 2: key listen has \"# this machine alone\" after its value; a comment stands on a line of its own, "
     "starting with ; or #",
     {}},
    {"ACommentAfterTheDeviceIsRefused", "[port]\ndevice=/dev/ttyUSB1 ; the shed's\n",
     ", line 2: key device has \"; the shed's\" after its value; a comment stands on a line of its own, starting "
     "with ; or #",
     {}},
    {"ACommentAfterAFileNameGetsTheHint", "[http]\nlisten=127.0.0.1:8471\nusers_file=/nonexistent/users ; name:hash\n",
     ", line 3: key users_file names /nonexistent/users ; name:hash, which cannot be read (No such file or directory)"
     "; a comment stands on a line of its own, starting with ; or #",
     {}},
    {"NameInChannelsIsRefusedWithTheWayToNameTheFirst", "[channels]\nname=tank\n",
     ", line 2: key name is not a key of [channels] (they are A_name, A_unit, A_scale ... D_scale); to name the "
     "converter of QM471ini.txt, give it a [converter NAME] section with its id= instead",
     {}},
    {"ASemicolonWithinAValueIsNoComment", "[mqtt]\nbroker=mqtt://localhost\nsite=shed;north\n[channels]\nA_name=Flow ; in\n", "",
     [](const Settings& s) {
       EXPECT_EQ(s.mqtt.site, "shed;north");
       EXPECT_EQ(s.channels[0].name, "Flow ; in");
     }},
};

INSTANTIATE_TEST_SUITE_P(Cases, SettingsFile, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A password others can read is used, with one warning that says so; one
// only its owner reads gives none.
TEST(SettingsPassword, APasswordOthersCanReadIsUsedWithAWarning) {
  const auto dir = std::filesystem::temp_directory_path() / ("qm471-conf-pw-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "secret") << "hunter2\n";
  std::ofstream(dir / "qm471.conf") << "[mqtt]\nbroker=mqtt://h\nusername=u\npassword_file=secret\n";
  Settings settings;
  std::string refusal;
  std::filesystem::permissions(dir / "secret", std::filesystem::perms(0644));
  ASSERT_TRUE(ReadSettings(dir / "qm471.conf", settings, refusal)) << refusal;
  EXPECT_EQ(settings.mqtt.password, "hunter2");
  EXPECT_EQ(settings.warning, "Warning: the broker's password file " + (dir / "secret").string() +
                                  " can be read by every user of this machine (chmod 600 it, or 640 for a group).");
  EXPECT_EQ(settings.warning.find("hunter2"), std::string::npos);
  std::filesystem::permissions(dir / "secret", std::filesystem::perms(0600));
  ASSERT_TRUE(ReadSettings(dir / "qm471.conf", settings, refusal)) << refusal;
  EXPECT_EQ(settings.warning, "");
  std::ofstream(dir / "qm471.conf") << "[mqtt]\nbroker=mqtt://h\nusername=u\npassword=hunter2\n";
  std::filesystem::permissions(dir / "qm471.conf", std::filesystem::perms(0644));
  ASSERT_TRUE(ReadSettings(dir / "qm471.conf", settings, refusal)) << refusal;
  EXPECT_NE(settings.warning.find("holds the broker's password and can be read by every user"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// users_file: name:hash lines of the hashes crypt(3) checks and that are
// fit for passwords; anything else refused with the file and its line, and
// a file others can read used with one warning.
struct UsersCase {
  const char* name;
  const char* text;
  const char* refusal;  // after "key users_file names FILE, "; empty: taken
};
void PrintTo(const UsersCase& c, std::ostream* os) { *os << c.name; }

class SettingsHttpUsers : public ::testing::TestWithParam<UsersCase> {};

TEST_P(SettingsHttpUsers, TakesCryptHashesAndRefusesAnythingElse) {
  const UsersCase& c = GetParam();
  const auto dir = std::filesystem::temp_directory_path() / ("qm471-conf-users-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "users") << c.text;
  std::filesystem::permissions(dir / "users", std::filesystem::perms(0600));
  std::ofstream(dir / "qm471.conf") << "[http]\nlisten=127.0.0.1:8471\nusers_file=users\n";
  Settings settings;
  std::string refusal;
  const bool taken = ReadSettings(dir / "qm471.conf", settings, refusal);
  if (*c.refusal == '\0') {
    ASSERT_TRUE(taken) << refusal;
    EXPECT_EQ(settings.warning, "");
    ASSERT_FALSE(settings.http.users.empty());
    EXPECT_EQ(settings.http.users.front().first, "ann");
  } else {
    EXPECT_FALSE(taken);
    EXPECT_EQ(refusal, (dir / "qm471.conf").string() + ", line 3: key users_file names " + (dir / "users").string() +
                           ", " + c.refusal + ". Program will terminate");
  }
  std::filesystem::remove_all(dir);
}

const UsersCase kUsers[] = {
    {"ShaCrypt", "ann:$6$QM471salt$ePvRT0Y7eQkVxVYwZxr1LCVcl5yX8wDJGhDZGz0pGr9ckI9pWL1vX3P7T2vp9FzQm6T1a0Uq8lq6nSdjMrZ6c/\n",
     ""},
    {"BcryptAndYescryptWithAComment",
     "# the board's users\nann:$2b$05$abcdefghijklmnopqrstuuJ8eLlQ5xH2mR0b0g2oE9mZ0ZxTq3JvW\n\n"
     "bob:$y$j9T$abcdefghijklmnop$0123456789abcdefghijklmnopqrstuvwxyzABCDE\n",
     ""},
    {"AnOldMd5Hash", "ann:$1$salt$qJH7.N4xYta3aEG/dfqo/0\n",
     "whose line 1 is not name:hash with a bcrypt, yescrypt or SHA-512 crypt hash (as mkpasswd makes them)"},
    {"APasswordInTheClear", "ann:hunter2\n",
     "whose line 1 is not name:hash with a bcrypt, yescrypt or SHA-512 crypt hash (as mkpasswd makes them)"},
    {"ANameTwice", "ann:$6$QM471salt$abcdefghijklmnop\nann:$6$QM471salt$qrstuvwxyzabcdef\n",
     "whose line 2 gives ann again"},
    {"NoUserAtAll", "# nobody yet\n", "which has no name:hash line"},
    // A hash dearer than a board can afford at every login is refused with
    // its cost; the common tools' defaults and the bounds are taken.
    {"BcryptAtItsBound", "ann:$2b$12$abcdefghijklmnopqrstuuJ8eLlQ5xH2mR0b0g2oE9mZ0ZxTq3JvW\n", ""},
    {"BcryptOfCost31", "ann:$2b$31$abcdefghijklmnopqrstuuJ8eLlQ5xH2mR0b0g2oE9mZ0ZxTq3JvW\n",
     "whose line 1 has a bcrypt hash of cost 31, where at most 12 is checked at each login (mkpasswd -m bcrypt -R 12 "
     "makes one)"},
    {"BcryptOfCost13", "ann:$2y$13$abcdefghijklmnopqrstuuJ8eLlQ5xH2mR0b0g2oE9mZ0ZxTq3JvW\n",
     "whose line 1 has a bcrypt hash of cost 13, where at most 12 is checked at each login (mkpasswd -m bcrypt -R 12 "
     "makes one)"},
    {"ShaCryptAtItsBound", "ann:$6$rounds=1000000$QM471salt$abcdefghijklmnop\n", ""},
    {"ShaCryptOfTooManyRounds", "ann:$6$rounds=999999999$QM471salt$abcdefghijklmnop\n",
     "whose line 1 has a SHA-512 crypt hash of 999999999 rounds, where at most 1000000 are checked at each login "
     "(mkpasswd -m sha-512 makes one of 5000)"},
    {"ShaCryptRoundsNotANumber", "ann:$6$rounds=12x$QM471salt$abcdefghijklmnop\n",
     "whose line 1 has a SHA-512 crypt hash of 12x rounds, where at most 1000000 are checked at each login "
     "(mkpasswd -m sha-512 makes one of 5000)"},
    {"YescryptOfCost6", "ann:$y$jAT$abcdefghijklmnop$0123456789abcdefghijklmnopqrstuvwxyzABCDE\n",
     "whose line 1 has a yescrypt hash whose parameters (jAT) take more than 16 MiB at each login, or more than its "
     "N and r (mkpasswd -m yescrypt makes one of j9T)"},
    {"YescryptWithMoreParameters", "ann:$y$j9T5$abcdefghijklmnop$0123456789abcdefghijklmnopqrstuvwxyzABCDE\n",
     "whose line 1 has a yescrypt hash whose parameters (j9T5) take more than 16 MiB at each login, or more than its "
     "N and r (mkpasswd -m yescrypt makes one of j9T)"},
};

INSTANTIATE_TEST_SUITE_P(Files, SettingsHttpUsers, ::testing::ValuesIn(kUsers),
                         [](const auto& info) { return std::string(info.param.name); });

// A password asked for on a network address without TLS is sent as it is:
// said once; on this machine alone, or over TLS, nothing is said.
TEST(SettingsHttpUsersFile, APasswordOnANetworkWithoutTlsIsSaid) {
  const auto dir = std::filesystem::temp_directory_path() / ("qm471-conf-users-net-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "users") << "ann:$6$QM471salt$abcdefghijklmnop\n";
  std::filesystem::permissions(dir / "users", std::filesystem::perms(0600));
  std::ofstream(dir / "pem") << "-----BEGIN PRIVATE KEY-----\n";
  Settings settings;
  std::string refusal;
  for (const char* listen : {"127.0.0.1:8471", "[::1]:8471", "[::]:8471", "192.168.1.5:8471"}) {
    std::ofstream(dir / "qm471.conf") << "[http]\nlisten=" << listen << "\nusers_file=users\n";
    ASSERT_TRUE(ReadSettings(dir / "qm471.conf", settings, refusal)) << refusal;
    const bool network = std::string(listen).rfind("127.", 0) != 0 && std::string(listen) != "[::1]:8471";
    EXPECT_EQ(settings.warning.find("without TLS") != std::string::npos, network) << listen << ": " << settings.warning;
  }
  std::ofstream(dir / "qm471.conf") << "[http]\nlisten=[::]:8471\nusers_file=users\ncert_file=pem\nkey_file=pem\n";
  ASSERT_TRUE(ReadSettings(dir / "qm471.conf", settings, refusal)) << refusal;
  EXPECT_EQ(settings.warning, "");
  std::filesystem::remove_all(dir);
}

TEST(SettingsHttpUsersFile, OneOthersCanReadIsUsedWithAWarning) {
  const auto dir = std::filesystem::temp_directory_path() / ("qm471-conf-users-read-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "users") << "ann:$6$QM471salt$abcdefghijklmnop\n";
  std::filesystem::permissions(dir / "users", std::filesystem::perms(0644));
  std::ofstream(dir / "qm471.conf") << "[http]\nlisten=127.0.0.1:8471\nusers_file=" << (dir / "users").string() << "\n";
  Settings settings;
  std::string refusal;
  ASSERT_TRUE(ReadSettings(dir / "qm471.conf", settings, refusal)) << refusal;
  EXPECT_EQ(settings.warning, "Warning: the HTTP users file " + (dir / "users").string() +
                                  " can be read by every user of this machine (chmod 600 it, or 640 for a group).");
  std::filesystem::remove_all(dir);
}

// A section with the ID of QM471ini.txt's converter names it: its name and
// channels become the first's and it is no further converter; a section of
// another ID stays one. Refused with both lines where [channels] gives the
// first's channels too.
TEST(SettingsConverters, ASectionWithTheIniFilesIdNamesTheFirstConverter) {
  const auto file = std::filesystem::temp_directory_path() / ("qm471-first-" + std::to_string(::getpid()) + ".conf");
  const auto first = *tmex::RomFromText("0D00000007A35120");
  std::ofstream(file) << "[converter tank]\nid=IDA:0D00000007A35120\nA_name=Level\nA_unit=%\n"
                         "[converter boiler]\nid=A766554433221120\n";
  Settings settings;
  std::string refusal;
  ASSERT_TRUE(ReadSettings(file, settings, refusal)) << refusal;
  EXPECT_EQ(TakeFirstConverter(file, settings, first), "");
  EXPECT_EQ(settings.firstName, "tank");
  EXPECT_EQ(settings.channels[0].name, "Level");
  EXPECT_EQ(settings.channels[0].unit, "%");
  ASSERT_EQ(settings.converters.size(), 1u);
  EXPECT_EQ(settings.converters[0].name, "boiler");
  // Named by no section: nothing changes.
  Settings other;
  ASSERT_TRUE(ReadSettings(file, other, refusal));
  EXPECT_EQ(TakeFirstConverter(file, other, *tmex::RomFromText("2906E5D4C3B2A120")), "");
  EXPECT_EQ(other.firstName, "");
  EXPECT_EQ(other.converters.size(), 2u);

  std::ofstream(file) << "[channels]\nB_name=Flow\n[converter tank]\nid=0D00000007A35120\n";
  ASSERT_TRUE(ReadSettings(file, settings, refusal)) << refusal;
  EXPECT_EQ(TakeFirstConverter(file, settings, first),
            file.string() + ", line 2: [channels] gives the channels of the converter of QM471ini.txt, and so does "
                            "[converter tank] (line 3, its ID): give them in one of the two. Program will terminate");
  std::filesystem::remove(file);
}

TEST(SettingsMissing, AMissingFileIsNoRefusalAndChangesNothing) {
  Settings settings;
  std::string refusal;
  EXPECT_TRUE(ReadSettings("/nonexistent/qm471.conf", settings, refusal));
  EXPECT_EQ(refusal, "");
  EXPECT_EQ(settings.device, "");
}

TEST(SettingsMissing, AFolderInItsPlaceIsRefused) {
  const auto dir = std::filesystem::temp_directory_path() / ("qm471-conf-dir-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  Settings settings;
  std::string refusal;
  EXPECT_FALSE(ReadSettings(dir, settings, refusal));
  EXPECT_EQ(refusal, dir.string() + ": it is a folder, not a file. Program will terminate");
  std::filesystem::remove(dir);
}

// Files that are not what they are named for: each refused at once, with
// its reason, and none read past its limit (a FIFO would block for ever, a
// device or a sparse file fill the memory).
struct OddFile {
  const char* name;
  // Makes the odd thing in `dir` and writes qm471.conf (or its stand-in).
  std::function<void(const std::filesystem::path& dir)> make;
  const char* refusal;  // after the conf's path; a line and key where it names one
};
void PrintTo(const OddFile& c, std::ostream* os) { *os << c.name; }

void Conf(const std::filesystem::path& dir, const std::string& text) { std::ofstream(dir / "qm471.conf") << text; }

const char* const kEncryptedKey =
    "-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIFHDBOBgkqhkiG9w0BBQ0wQTApBgkqhkiG9w0BBQwwHAQI\n"
    "-----END ENCRYPTED PRIVATE KEY-----\n";

const OddFile kOddFiles[] = {
    {"ConfIsAFifo", [](const auto& dir) { ::mkfifo((dir / "qm471.conf").c_str(), 0600); },
     ": it is a FIFO, not a file"},
    {"ConfIsADanglingLink", [](const auto& dir) { std::filesystem::create_symlink("/nonexistent/x.conf", dir / "qm471.conf"); },
     ": it is a symbolic link to /nonexistent/x.conf, which does not exist"},
    {"ConfIsALinkLoop", [](const auto& dir) { std::filesystem::create_symlink("qm471.conf", dir / "qm471.conf"); },
     ": it is a symbolic link that leads round in a loop"},
    {"ConfLinksToDevZero", [](const auto& dir) { std::filesystem::create_symlink("/dev/zero", dir / "qm471.conf"); },
     ": it is a device, not a file"},
    {"ConfIsAHugeSparseFile",
     [](const auto& dir) {
       Conf(dir, "[channels]\n");
       std::filesystem::resize_file(dir / "qm471.conf", 3ull << 30);
     },
     ": it is larger than 64 KiB"},
    {"PasswordFileIsAFifo",
     [](const auto& dir) {
       ::mkfifo((dir / "pw").c_str(), 0600);
       Conf(dir, "[mqtt]\nbroker=mqtt://h\nusername=u\npassword_file=pw\n");
     },
     ", line 4: key password_file names DIR/pw, which cannot be read (it is a FIFO, not a file)"},
    {"PasswordFileIsDevZero", [](const auto& dir) { Conf(dir, "[mqtt]\nbroker=mqtt://h\nusername=u\npassword_file=/dev/zero\n"); },
     ", line 4: key password_file names /dev/zero, which cannot be read (it is a device, not a file)"},
    {"PasswordFileOfABinaryLine",
     [](const auto& dir) {
       std::ofstream(dir / "pw") << "pass\x01word\n";
       Conf(dir, "[mqtt]\nbroker=mqtt://h\nusername=u\npassword_file=pw\n");
     },
     ", line 4: key password_file names DIR/pw, whose first line is not UTF-8 text without control characters"},
    {"EncryptedKeyFile",
     [](const auto& dir) {
       std::ofstream(dir / "client.crt") << "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n";
       std::ofstream(dir / "client.key") << kEncryptedKey;
       Conf(dir, "[mqtt]\nbroker=mqtts://h\ncert_file=client.crt\nkey_file=client.key\n");
     },
     ", line 4: key key_file names DIR/client.key, a key encrypted with a passphrase, which the monitor cannot ask for "
     "(decrypt it: openssl pkey -in KEY -out PLAIN, and keep PLAIN chmod 600)"},
    {"CaFileIsAFolder",
     [](const auto& dir) {
       std::filesystem::create_directory(dir / "ca");
       Conf(dir, "[mqtt]\nbroker=mqtts://h\nca_file=ca\n");
     },
     ", line 3: key ca_file names DIR/ca, which cannot be read (it is a folder, not a file)"},
};

class SettingsOddFile : public ::testing::TestWithParam<OddFile> {
 protected:
  SettingsOddFile()
      : dir_(std::filesystem::temp_directory_path() / ("qm471-odd-" + std::to_string(::getpid()) + "-" +
                                                       std::to_string(counter_++))) {
    std::filesystem::create_directories(dir_);
  }
  ~SettingsOddFile() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
  static inline int counter_ = 0;
};

TEST_P(SettingsOddFile, IsRefusedAtOnceWithItsReason) {
  GetParam().make(dir_);
  Settings settings;
  std::string refusal;
  EXPECT_FALSE(ReadSettings(dir_ / "qm471.conf", settings, refusal));
  std::string expected = GetParam().refusal;
  for (auto at = expected.find("DIR"); at != std::string::npos; at = expected.find("DIR")) {
    expected.replace(at, 3, dir_.string());
  }
  EXPECT_EQ(refusal, (dir_ / "qm471.conf").string() + expected + ". Program will terminate");
}

INSTANTIATE_TEST_SUITE_P(Files, SettingsOddFile, ::testing::ValuesIn(kOddFiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
