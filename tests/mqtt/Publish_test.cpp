// Both programs' publishing against a real mosquitto broker with the real
// client library, qm471d's whole program on the DS9097U emulator: what
// Home Assistant and any client see, a broker that goes and comes back, a
// refused login and a certificate that does not verify, a broker not yet
// running, and a monitor killed outright.

#include <QJsonArray>
#include <algorithm>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <fstream>
#include <set>

#include "../integration/ServiceRun.h"
#include "../support/PluggedAdapter.h"
#include "Broker.h"
#include "tmex/Rom.h"

namespace {

constexpr const char* kId = "0D00000007A35120";
const std::string kState = std::string("qm471/shed/") + kId + "/state";
// The service's availability (its will), and the converter's own.
const std::string kService = std::string("qm471/shed/") + kId + "/service";
const std::string kAvailability = std::string("qm471/shed/") + kId + "/availability";
const std::string kAttributes = std::string("qm471/shed/") + kId + "/problem_attributes";
const std::string kSensorA = std::string("homeassistant/sensor/qm471_") + kId + "/a/config";
const std::string kProblemConfig = std::string("homeassistant/binary_sensor/qm471_") + kId + "/problem/config";
const std::string kDropped = std::string("homeassistant/sensor/qm471_") + kId + "/dropped/config";
const std::string kDiagnostics = std::string("qm471/shed/") + kId + "/diagnostics";
// A converter's discovery: its four channels, its problem, and two
// diagnostic counters.
constexpr std::size_t kConfigs = 7;

// The topics an entity's availability list names, in its order, and that
// all must be online.
std::vector<std::string> AvailabilityOf(const QJsonObject& entity) {
  std::vector<std::string> topics;
  for (const auto& entry : entity["availability"].toArray()) topics.push_back(entry.toObject()["topic"].toString().toStdString());
  EXPECT_EQ(entity["availability_mode"].toString(), "all");
  EXPECT_FALSE(entity.contains("availability_topic"));
  return topics;
}

// Text that does not parse fails the test but does not stop it: the object returned is then empty,
// and lookups in it give empty strings and zeros.
QJsonObject Parse(const std::string& text) {
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError) << text;
  return doc.object();
}

// Runs the service inside the test process, in a temporary working directory of its own. The
// function given to run_.Run is called with a tick number and a reading; it watches what the
// subscriber has received, steers the test from there, and ends the run by sending SIGTERM to its
// own process.
class Publishing : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = std::filesystem::current_path();
    dir_ = std::filesystem::temp_directory_path() / ("qm471-publish-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    // The settings, the ini file and the record are used by relative name, so the working
    // directory decides which ones a run sees.
    std::filesystem::current_path(dir_);
    adapter_.options.inputs = {1.0, 2.0, 3.0, 4.0};
    adapter_.Plug();
    adapter_.Bind(driver_, 4);
    std::ofstream("QM471ini.txt", std::ios::binary) << "aaQM471ini.txt file\r\n4\r\n5\r\nIDA:" << kId << "\r\n";
  }
  void TearDown() override {
    // The old working directory comes back first, so that the process does not stand in a folder
    // that is being removed.
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(dir_);
  }
  void Settings(const std::string& mqtt) {
    std::ofstream conf("qm471.conf");
    // The caller's text follows directly after the keys of [mqtt], so its first lines belong to
    // that section; it may then open sections of its own, as the test with several converters
    // does. Each call replaces the whole file.
    conf << "[channels]\nA_name=Battery\nA_scale=3.0\n[mqtt]\nsite=shed\nkeepalive=5\n" << mqtt;
    // The file can hold the broker's password, so only its owner may read it.
    std::filesystem::permissions("qm471.conf", std::filesystem::perms(0600));
  }
  // Rows of the record so far, reading rows only.
  static std::size_t ReadingRows() {
    // Adds up all record files, since one run can leave several.
    std::size_t n = 0;
    for (const auto& file : ServiceRun::Records()) {
      for (const auto& row : file) n += row.at(1) == "reading" ? 1 : 0;
    }
    return n;
  }

  std::filesystem::path saved_, dir_;
  PluggedAdapter adapter_{"publish"};
  tmex::Driver driver_;
  // Declared last and so destroyed first, before the driver and the adapter that it ran on.
  ServiceRun run_;
};

TEST_F(Publishing, DiscoveryAndStateAreWhatAClientParsesAndTheVoltsAreTheInputs) {
  Broker broker({});
  broker.Start();
  Subscriber sub(broker.Port());
  Settings("broker=mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "\n");
  run_.Run(driver_, [&](int, const Reading&) {
    if (!sub.On(kState).empty() && sub.Count("/config") >= kConfigs) ::kill(::getpid(), SIGTERM);
  });
  ASSERT_FALSE(run_.timedOut) << ::testing::PrintToString(run_.journal);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const QJsonObject state = Parse(sub.On(kState).front());
  EXPECT_EQ(state["A"].toObject()["volts"].toDouble(), 1.0);
  EXPECT_EQ(state["B"].toObject()["volts"].toDouble(), 2.0);
  EXPECT_EQ(state["C"].toObject()["volts"].toDouble(), 3.0);
  EXPECT_EQ(state["D"].toObject()["volts"].toDouble(), 4.0);
  EXPECT_EQ(state["A"].toObject()["count"].toInt(), 50);
  EXPECT_EQ(state["A"].toObject()["value"].toDouble(), 3.0);  // scaled by A_scale
  EXPECT_EQ(state["A"].toObject()["name"].toString(), "Battery");
  EXPECT_EQ(state["A"].toObject()["class"].toString(), "S");
  EXPECT_TRUE(state["time"].toString().startsWith("20"));

  const QJsonObject sensor = Parse(sub.On(kSensorA).front());
  EXPECT_EQ(sensor["name"].toString(), "Battery");
  EXPECT_EQ(sensor["unique_id"].toString(), QString("qm471_") + kId + "_A");
  EXPECT_EQ(sensor["device_class"].toString(), "voltage");
  EXPECT_EQ(sensor["state_class"].toString(), "measurement");
  EXPECT_EQ(sensor["state_topic"].toString().toStdString(), kState);
  EXPECT_EQ(AvailabilityOf(sensor), (std::vector<std::string>{kService, kAvailability}));
  EXPECT_GT(sensor["expire_after"].toInt(), 60);
  EXPECT_EQ(sensor["suggested_display_precision"].toInt(), 2);
  EXPECT_EQ(sensor["device"].toObject()["identifiers"].toArray().first().toString(), QString("qm471_") + kId);
  EXPECT_EQ(sensor["device"].toObject()["sw_version"].toString(), QM471_VERSION);
  EXPECT_EQ(sensor["origin"].toObject()["name"].toString(), "QM471");
  EXPECT_EQ(sensor["origin"].toObject()["sw_version"].toString(), QM471_VERSION);
  const QJsonObject problem = Parse(sub.On(kProblemConfig).front());
  EXPECT_EQ(problem["device_class"].toString(), "problem");
  EXPECT_EQ(problem["entity_category"].toString(), "diagnostic");
  EXPECT_EQ(problem["json_attributes_topic"].toString().toStdString(), kAttributes);
  // The problem is told while the converter is away: the service's alone.
  EXPECT_EQ(AvailabilityOf(problem), (std::vector<std::string>{kService}));
  EXPECT_EQ(problem["device"].toObject(), sensor["device"].toObject());  // one device
  const QJsonObject dropped = Parse(sub.On(kDropped).front());
  EXPECT_EQ(dropped["entity_category"].toString(), "diagnostic");
  EXPECT_EQ(dropped["state_class"].toString(), "total_increasing");
  EXPECT_EQ(dropped["state_topic"].toString().toStdString(), kDiagnostics);
  EXPECT_EQ(dropped["value_template"].toString(), "{{ value_json.dropped }}");
  EXPECT_EQ(dropped["device"].toObject(), sensor["device"].toObject());
  EXPECT_EQ(sub.On(kDiagnostics).front(), "{\"crc_failures\":0,\"dropped\":0}");
  // Online while it ran, offline once it ended; the converter online while
  // it answered.
  EXPECT_EQ(sub.On(kService), (std::vector<std::string>{"online", "offline"}));
  EXPECT_EQ(sub.On(kAvailability), (std::vector<std::string>{"online"}));
  EXPECT_EQ(Parse(sub.On(kAttributes).front())["problem"].toString(), "");
  // The journal: the broker connected, said once.
  std::size_t connected = 0;
  for (const std::string& line : run_.Lines("<6>")) connected += line.find("Publishing the readings to the MQTT broker") == 0;
  EXPECT_EQ(connected, 1u) << ::testing::PrintToString(run_.journal);
  // What a client that comes later gets at once: the discovery, the last
  // reading and "offline", retained.
  Subscriber later(broker.Port());
  for (int i = 0; i < 40 && later.Messages().size() < kConfigs + 6; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(later.Count("/config"), kConfigs);
  EXPECT_EQ(later.On(kService), (std::vector<std::string>{"offline"}));
  EXPECT_EQ(later.On(kState).size(), 1u);
  for (const auto& m : later.Messages()) EXPECT_TRUE(m.retained) << m.topic;
}

// A converter pulled for three seconds: its entities unavailable (its own
// availability offline, then online again), the problem's sentence as the
// journal said it in the problem's attributes, and the dropped readings
// counted, published on change at most once a second, not at every
// reading.
TEST_F(Publishing, APulledConverterIsUnavailableWithItsProblemAndItsDropsCountedOnceASecond) {
  Broker broker({});
  broker.Start();
  Subscriber sub(broker.Port());
  Settings("broker=mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "\n");
  int pulledAt = 0;
  std::chrono::steady_clock::time_point pulled, back;
  run_.Run(driver_, [&](int tick, const Reading& reading) {
    if (pulledAt == 0 && reading.intact && !sub.On(kDiagnostics).empty()) {
      adapter_.SetDeviceGone(true);
      pulledAt = tick;
      pulled = std::chrono::steady_clock::now();
    } else if (pulledAt > 0 && tick == pulledAt + 10) {
      adapter_.SetDeviceGone(false);
    } else if (pulledAt > 0 && reading.intact && tick > pulledAt + 10) {
      back = std::chrono::steady_clock::now();
      ::kill(::getpid(), SIGTERM);
    }
  });
  ASSERT_FALSE(run_.timedOut) << ::testing::PrintToString(run_.journal);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sub.On(kAvailability), (std::vector<std::string>{"online", "offline", "online"}));
  // None, then each sentence the journal said while it was away (the net's
  // reset first: it is the net's only converter), then none again.
  const std::vector<std::string> attributes = sub.On(kAttributes);
  ASSERT_GE(attributes.size(), 3u) << ::testing::PrintToString(attributes);
  EXPECT_EQ(Parse(attributes.front())["problem"].toString(), "");
  EXPECT_EQ(Parse(attributes.back())["problem"].toString(), "");
  const std::vector<std::string> errors = run_.Lines("<3>");
  for (std::size_t i = 1; i + 1 < attributes.size(); ++i) {
    const QJsonObject away = Parse(attributes[i]);
    EXPECT_EQ(away["reason"].toString(), "no_answer");
    const std::string sentence = away["problem"].toString().toStdString();
    // The journal adds the adapter table's words after it.
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                            [&](const std::string& line) { return line.rfind(sentence, 0) == 0; }))
        << sentence << " is not what the journal said: " << ::testing::PrintToString(errors);
  }

  const std::vector<std::string> diagnostics = sub.On(kDiagnostics);
  ASSERT_GE(diagnostics.size(), 2u);
  EXPECT_EQ(diagnostics.front(), "{\"crc_failures\":0,\"dropped\":0}");
  const QJsonObject last = Parse(diagnostics.back());
  EXPECT_GE(last["dropped"].toInt(), 9);
  EXPECT_EQ(last["crc_failures"].toInt(), 0);
  for (std::size_t i = 1; i < diagnostics.size(); ++i) EXPECT_NE(diagnostics[i], diagnostics[i - 1]);
  // Ten drops in about three seconds: one message a second at most, and
  // the first.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(back - pulled).count();
  EXPECT_LE(diagnostics.size(), static_cast<std::size_t>(seconds) + 3) << ::testing::PrintToString(diagnostics);
}

// Three converters on the net: three devices that Home Assistant finds by
// discovery, each with its four sensors and its problem, its own state, its
// own availability beside the service's, and a device class where its unit
// has one.
TEST_F(Publishing, SeveralConvertersAreADeviceEachWithItsOwnAvailability) {
  constexpr const char* kBoiler = "A766554433221120";
  constexpr const char* kTank = "2906E5D4C3B2A120";
  adapter_.options.converters = {{*tmex::RomFromText(kBoiler), std::array<double, 4>{0.5, 1.5, 2.5, 3.5}},
                                 {*tmex::RomFromText(kTank), std::array<double, 4>{4.5, 3.5, 2.5, 0.1}}};
  adapter_.Pull();
  adapter_.Plug();
  Broker broker({});
  broker.Start();
  Subscriber sub(broker.Port());
  Settings("broker=mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "\n[converter boiler]\nid=" + kBoiler +
           "\nA_name=Flow\nA_unit=l/min\nA_scale=10\n[converter tank]\nid=" + kTank + "\nB_unit=°C\nC_unit=%\n");
  auto state = [](const char* id) { return std::string("qm471/shed/") + id + "/state"; };
  run_.Run(driver_, [&](int, const Reading&) {
    if (!sub.On(state(kId)).empty() && !sub.On(state(kBoiler)).empty() && !sub.On(state(kTank)).empty() &&
        sub.Count("/config") >= 3 * kConfigs) {
      ::kill(::getpid(), SIGTERM);
    }
  });
  ASSERT_FALSE(run_.timedOut) << ::testing::PrintToString(run_.journal);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  EXPECT_EQ(Parse(sub.On(state(kId)).front())["A"].toObject()["volts"].toDouble(), 1.0);
  const QJsonObject boiler = Parse(sub.On(state(kBoiler)).front());
  EXPECT_EQ(boiler["A"].toObject()["volts"].toDouble(), 0.5);
  EXPECT_EQ(boiler["A"].toObject()["value"].toDouble(), 5.0);  // its own A_scale
  EXPECT_EQ(boiler["A"].toObject()["name"].toString(), "Flow");
  EXPECT_EQ(Parse(sub.On(state(kTank)).front())["D"].toObject()["volts"].toDouble(), 0.1);

  std::set<QString> devices;
  for (const char* id : {kId, kBoiler, kTank}) {
    const std::string node = std::string("homeassistant/sensor/qm471_") + id + "/";
    for (const char* channel : {"a", "b", "c", "d"}) {
      ASSERT_EQ(sub.On(node + channel + "/config").size(), 1u) << id << channel;
      const QJsonObject sensor = Parse(sub.On(node + channel + "/config").front());
      EXPECT_EQ(sensor["unique_id"].toString(), QString("qm471_") + id + "_" + QString(channel).toUpper());
      EXPECT_EQ(sensor["state_topic"].toString().toStdString(), state(id));
      EXPECT_EQ(AvailabilityOf(sensor),
                (std::vector<std::string>{kService, std::string("qm471/shed/") + id + "/availability"}));
      devices.insert(sensor["device"].toObject()["identifiers"].toArray().first().toString());
    }
    const QJsonObject problem =
        Parse(sub.On(std::string("homeassistant/binary_sensor/qm471_") + id + "/problem/config").front());
    EXPECT_EQ(problem["state_topic"].toString().toStdString(), std::string("qm471/shed/") + id + "/problem");
  }
  EXPECT_EQ(devices.size(), 3u);
  EXPECT_EQ(Parse(sub.On(std::string("homeassistant/sensor/qm471_") + kBoiler + "/a/config").front())["device"]
                .toObject()["name"].toString(),
            "QM471 shed boiler");
  // The units Home Assistant has one class for, and none for one it does
  // not know or knows several for.
  auto deviceClass = [&](const char* id, const char* channel) {
    const std::vector<std::string> config = sub.On(std::string("homeassistant/sensor/qm471_") + id + "/" + channel + "/config");
    return config.empty() ? QJsonValue("none sent") : Parse(config.front()).value("device_class");
  };
  EXPECT_EQ(deviceClass(kId, "b").toString(), "voltage");
  EXPECT_TRUE(deviceClass(kBoiler, "a").isUndefined());
  EXPECT_EQ(deviceClass(kTank, "b").toString(), "temperature");
  EXPECT_TRUE(deviceClass(kTank, "c").isUndefined());
  EXPECT_EQ(sub.On(kService), (std::vector<std::string>{"online", "offline"}));
  EXPECT_EQ(sub.Count("/service"), 2u);  // the net's client's alone
  for (const char* id : {kId, kBoiler, kTank}) {
    EXPECT_EQ(sub.On(std::string("qm471/shed/") + id + "/availability"), (std::vector<std::string>{"online"})) << id;
  }
}

TEST_F(Publishing, ABrokerStoppedAndStartedAgainGetsTheReadingsAndTheDiscoveryAgain) {
  Broker broker({});
  broker.Start();
  Subscriber sub(broker.Port());
  Settings("broker=mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "\n");
  enum class Stage { kFirst, kStopped, kBack } stage = Stage::kFirst;
  int stoppedAt = 0;
  std::size_t configsBefore = 0, rowsWhileAway = 0;
  run_.Run(
      driver_,
      [&](int tick, const Reading&) {
        if (stage == Stage::kFirst && sub.Count("/config") >= kConfigs) {
          configsBefore = sub.Count("/config");
          broker.Stop();
          stage = Stage::kStopped;
          stoppedAt = tick;
        } else if (stage == Stage::kStopped && tick >= stoppedAt + 5) {
          rowsWhileAway = ReadingRows();
          broker.Start();
          stage = Stage::kBack;
        } else if (stage == Stage::kBack && sub.Count("/config") >= configsBefore + kConfigs && !sub.On(kState).empty()) {
          ::kill(::getpid(), SIGTERM);
        }
      },
      40000);
  EXPECT_FALSE(run_.timedOut) << "no discovery after the broker came back";
  EXPECT_GE(rowsWhileAway, 1u);  // the record went on meanwhile
  // The journal: connected, lost (a problem, once), and back (once).
  auto said = [&](const char* priority, const std::string& start) {
    std::size_t n = 0;
    for (const std::string& line : run_.Lines(priority)) n += line.rfind(start, 0) == 0;
    return n;
  };
  const std::string named = "The MQTT broker mqtt://127.0.0.1:" + std::to_string(broker.Port());
  EXPECT_EQ(said("<6>", "Publishing the readings to the MQTT broker"), 1u) << ::testing::PrintToString(run_.journal);
  EXPECT_EQ(said("<3>", named + " cannot be reached"), 1u) << ::testing::PrintToString(run_.journal);
  EXPECT_EQ(said("<6>", named + " is reached again"), 1u) << ::testing::PrintToString(run_.journal);
}

TEST_F(Publishing, HomeAssistantComingOnlineGetsTheDiscoveryAgain) {
  Broker broker({});
  broker.Start();
  Subscriber sub(broker.Port());
  Settings("broker=mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "\n");
  std::size_t before = 0;
  run_.Run(driver_, [&](int, const Reading&) {
    if (before == 0 && sub.Count("/config") >= kConfigs) {
      before = sub.Count("/config");
      // Home Assistant's own announcement, sent here by the subscriber. Another seven configs on
      // top of those counted just before are the answer to it.
      sub.Publish("homeassistant/status", "online");
    } else if (before > 0 && sub.Count("/config") >= before + kConfigs) {
      ::kill(::getpid(), SIGTERM);
    }
  });
  EXPECT_FALSE(run_.timedOut);
}

// systemctl reload (SIGHUP) reads qm471.conf again: a channel renamed is
// published under its new name at once; a file refused on reload is said
// once as a warning, and the running settings stay.
TEST_F(Publishing, AReloadPublishesTheChangedNamesAndARefusedFileKeepsTheRunningOnes) {
  Broker broker({});
  broker.Start();
  Subscriber sub(broker.Port());
  const std::string broker_ = "broker=mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "\n";
  Settings(broker_);
  int step = 0;
  // Looks at the newest state only, so it turns true once the new name is really in use, and it
  // can be asked again after the run.
  auto named = [&](const char* name) {
    const auto states = sub.On(kState);
    return !states.empty() && Parse(states.back())["A"].toObject()["name"].toString() == name;
  };
  run_.Run(driver_, [&](int, const Reading&) {
    if (step == 0 && named("Battery")) {
      // The temporary stream closes at the end of this statement, so the file is complete before
      // the signal asks for it to be read.
      std::ofstream("qm471.conf") << "[channels]\nA_name=Tank\n[mqtt]\nsite=shed\nkeepalive=5\n" << broker_;
      ::kill(::getpid(), SIGHUP);
      // Moves on at once, so that each file is written and signalled a single time although the
      // function is called at every tick.
      step = 1;
    } else if (step == 1 && named("Tank")) {
      std::ofstream("qm471.conf") << "[channels]\nA_name=\n";
      ::kill(::getpid(), SIGHUP);
      // The refused file changes nothing that a subscriber could see, so the next step waits on
      // the number of record files instead.
      step = 2;
    } else if (step == 2 && ServiceRun::Records().size() == 3) {
      ::kill(::getpid(), SIGTERM);
    }
  });
  ASSERT_FALSE(run_.timedOut) << ::testing::PrintToString(run_.journal);
  const auto warnings = run_.Lines("<4>");
  // One warning for two reloads: the accepted file must not cause any. "<4>" is the journal's
  // prefix for a warning, "<3>" the one for an error.
  ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(run_.journal);
  EXPECT_NE(warnings[0].find("line 2: key A_name must be a name of 1 to 40 characters. Not taken on reload: the running "
                             "settings stay."),
            std::string::npos)
      << warnings[0];
  // The last state published still has the name from the accepted file.
  EXPECT_TRUE(named("Tank"));
}

// A flood of "online" (a misbehaving client, or a loop of restarts) is
// answered with one discovery a second, the last ask included, rather than
// one each.
TEST_F(Publishing, AFloodOfHomeAssistantOnlineIsAnsweredOnceASecond) {
  Broker broker({});
  broker.Start();
  Subscriber sub(broker.Port());
  Settings("broker=mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "\n");
  std::size_t before = 0;
  int floodedAt = 0;
  run_.Run(driver_, [&](int tick, const Reading&) {
    if (before == 0 && sub.Count("/config") >= kConfigs) {
      before = sub.Count("/config");
      floodedAt = tick;
      for (int i = 0; i < 300; ++i) sub.Publish("homeassistant/status", "online");
    } else if (floodedAt > 0 && tick >= floodedAt + 10) {  // three seconds on
      ::kill(::getpid(), SIGTERM);
    }
  });
  EXPECT_FALSE(run_.timedOut);
  // New messages divided by seven give the number of whole discoveries sent since the flood began.
  const std::size_t resent = (sub.Count("/config") - before) / kConfigs;
  EXPECT_GE(resent, 1u);
  // About three seconds at one a second make three or four, and five leaves some room. One answer
  // for each ask would give 300.
  EXPECT_LE(resent, 5u) << "discovery re-sent " << resent << " times for 300 asks";
}

TEST_F(Publishing, ABrokerNotYetRunningAtTheStartGetsTheReadingsOnceItIs) {
  Broker broker({});
  Subscriber* sub = nullptr;
  // Filled in during the run, because the Subscriber's constructor expects a broker that accepts
  // its connection. Held out here so that it lives on after the call that makes it.
  std::unique_ptr<Subscriber> owned;
  Settings("broker=mqtt://127.0.0.1:" + std::to_string(broker.Port()) + "\n");
  run_.Run(driver_, [&](int tick, const Reading&) {
    if (tick == 5) {
      // Returns once the port accepts connections, so the subscriber on the next line can connect
      // at once.
      broker.Start();
      owned = std::make_unique<Subscriber>(broker.Port());
      sub = owned.get();
    } else if (sub != nullptr && !sub->On(kState).empty()) {
      ::kill(::getpid(), SIGTERM);
    }
  }, 30000);
  EXPECT_FALSE(run_.timedOut);
  // Away at the start: said once, in the journal, naming the broker.
  const auto errors = run_.Lines("<3>");
  // The service has been trying for several ticks by now, yet only the first failure may be in the
  // journal.
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(run_.journal);
  EXPECT_NE(errors[0].find("The MQTT broker mqtt://127.0.0.1:" + std::to_string(broker.Port()) +
                           " cannot be reached: Connection refused"),
            std::string::npos);
}

struct Refusal {
  const char* name;
  bool tls;
  const char* password;   // the one the program gives
  bool otherCa;           // ca_file names a CA that signed nothing of the broker's
  const char* saysPart;
};
// Makes GoogleTest print a case by its name; without it a failure would show the bytes of the
// struct.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }

class BrokerRefusal : public Publishing, public ::testing::WithParamInterface<Refusal> {};

TEST_P(BrokerRefusal, IsOneProblemNamingTheBrokerAndTheRecordGoesOn) {
  const Refusal& r = GetParam();
  // The broker's login is the same in both cases; the cases differ in what the program is given to
  // connect with.
  Broker broker({"shed", "right", r.tls});
  broker.Start();
  const int port = r.tls ? broker.TlsPort() : broker.Port();
  std::string mqtt = std::string("broker=") + (r.tls ? "mqtts" : "mqtt") + "://127.0.0.1:" + std::to_string(port) +
                     "\nusername=shed\npassword=" + r.password + "\n";
  // Only the TLS case gets a ca_file: the broker's own CA, or one that did not sign the server's
  // certificate.
  if (r.tls) mqtt += "ca_file=" + (r.otherCa ? broker.OtherCa() : broker.Dir() / "ca.pem").string() + "\n";
  Settings(mqtt);
  Subscriber* none = nullptr;
  (void)none;
  run_.Run(driver_, [&](int tick, const Reading&) {
    // A fixed length instead of a condition, since the point is that nothing more is said while
    // the connection keeps failing.
    if (tick == 20) ::kill(::getpid(), SIGTERM);  // six seconds: reconnects meanwhile
  });
  const auto errors = run_.Lines("<3>");
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(run_.journal);
  EXPECT_NE(errors[0].find(r.tls ? "mqtts://127.0.0.1:" + std::to_string(port) : "mqtt://127.0.0.1:" + std::to_string(port)),
            std::string::npos)
      << errors[0];
  EXPECT_NE(errors[0].find(r.saysPart), std::string::npos) << errors[0];
  EXPECT_EQ(errors[0].find("right"), std::string::npos);  // no password in the journal
  EXPECT_GE(ReadingRows(), 1u);
}

// The first case reaches the broker and is turned away by its answer to the login. The second
// fails before any login is sent; its password is the right one, so that the CA is the only cause
// left.
INSTANTIATE_TEST_SUITE_P(
    Brokers, BrokerRefusal,
    ::testing::Values(Refusal{"WrongPassword", false, "wrong", false, "refused the connection: Connection Refused: not authorised."},
                      Refusal{"CaThatDoesNotMatch", true, "right", true, "cannot be reached: the TLS handshake failed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Publishing, OverTlsWithTheRightCaAndALogin) {
  Broker broker({"shed", "right", true});
  broker.Start();
  // The subscriber uses the plain port, so only the service goes over TLS. It needs the login all
  // the same, because a broker with a password file takes no anonymous clients.
  Subscriber sub(broker.Port(), "shed", "right");
  Settings("broker=mqtts://127.0.0.1:" + std::to_string(broker.TlsPort()) + "\nusername=shed\npassword=right\nca_file=" +
           (broker.Dir() / "ca.pem").string() + "\n");
  run_.Run(driver_, [&](int, const Reading&) {
    if (!sub.On(kState).empty()) ::kill(::getpid(), SIGTERM);
  });
  EXPECT_FALSE(run_.timedOut) << ::testing::PrintToString(run_.journal);
  EXPECT_TRUE(run_.Lines("<3>").empty());
}

// A monitor killed outright: the broker says "offline" for it, as its will,
// within one and a half times its keepalive of 5 s (here at once, as the
// killed process's socket closes; a machine that loses its power or its
// network is the keepalive's case).
TEST(PublishingKilled, AMonitorKilledOutrightIsOfflineWithinItsKeepalive) {
  Broker broker({});
  broker.Start();
  Subscriber sub(broker.Port());
  const auto dir = std::filesystem::temp_directory_path() / ("qm471-killed-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::copy_file(QM471_DEMO_DIR "/QM471ini.txt", dir / "QM471ini.txt",
                             std::filesystem::copy_options::overwrite_existing);
  std::ofstream(dir / "qm471.conf") << "[mqtt]\nsite=shed\nkeepalive=5\nbroker=mqtt://127.0.0.1:" << broker.Port() << "\n";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(126);
    std::freopen("/dev/null", "w", stderr);
    ::execl(QM471D, QM471D, static_cast<char*>(nullptr));
    _exit(127);
  }
  auto waitFor = [&](const std::string& payload, std::chrono::seconds most) {
    const auto until = std::chrono::steady_clock::now() + most;
    while (std::chrono::steady_clock::now() < until) {
      const auto seen = sub.On(kService);
      if (!seen.empty() && seen.back() == payload) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  EXPECT_TRUE(waitFor("online", std::chrono::seconds(10)));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  const auto killed = std::chrono::steady_clock::now();
  EXPECT_TRUE(waitFor("offline", std::chrono::seconds(15)));
  EXPECT_LE(std::chrono::steady_clock::now() - killed, std::chrono::milliseconds(7500 + 1000));
  std::filesystem::remove_all(dir);
}

}  // namespace
