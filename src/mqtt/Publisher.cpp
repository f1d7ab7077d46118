#include "mqtt/Publisher.h"

#include <mosquitto.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/Json.h"
#include "core/Version.h"
#include "monitor/LogFile.h"
#include "tmex/adapters/Adapters.h"

namespace {

// As the device's model names it: "DS2450 on DS9097U".
std::string AdapterName(int16_t type) {
  const tmex::AdapterType* row = tmex::FindAdapterType(type);
  return row != nullptr ? std::string(row->article) + row->name : "adapter type " + std::to_string(type);
}

// One library set-up for the process, whichever front end publishes.
void LibraryOnce() {
  static const bool done = [] {
    mosquitto_lib_init();
    return true;
  }();
  (void)done;
}

}  // namespace

Publisher::Publisher(const Settings& settings, std::vector<ConverterDescription> converters, int16_t portType,
                     std::function<void(const std::string&)> say, std::function<void(const std::string&)> note)
    : mqtt_(settings.mqtt), adapter_(AdapterName(portType)), say_(std::move(say)), note_(std::move(note)) {
  for (ConverterDescription& converter : converters) {
    Device device;
    device.converter = std::move(converter);
    devices_.push_back(std::move(device));
  }
  LibraryOnce();
  const std::string id = "qm471-" + mqtt_.site + "-" + devices_.front().converter.id;
  client_ = mosquitto_new(id.c_str(), true, this);
  if (client_ == nullptr) {
    Unusable("the MQTT library could not make a client (" + std::string(std::strerror(errno)) + ")");
    return;
  }
  mosquitto_threaded_set(client_, true);  // published from the event loop's thread
  mosquitto_connect_callback_set(client_, ConnectCallback);
  mosquitto_disconnect_callback_set(client_, DisconnectCallback);
  mosquitto_message_callback_set(client_, MessageCallback);
  mosquitto_publish_callback_set(client_, PublishCallback);
  if (!mqtt_.username.empty()) {
    const int rc = mosquitto_username_pw_set(client_, mqtt_.username.c_str(),
                                             mqtt_.password.empty() ? nullptr : mqtt_.password.c_str());
    if (rc != MOSQ_ERR_SUCCESS) {
      Unusable("the user name was refused (" + std::string(mosquitto_strerror(rc)) + ")");
      return;
    }
  }
  if (mqtt_.tls) {
    // Without ca_file the system's trusted certificates; the broker's name
    // is checked against its certificate. The passphrase callback answers
    // nothing: the TLS library never asks on a terminal.
    mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, mqtt_.caFile.empty() ? 1 : 0);
    const int rc = mosquitto_tls_set(client_, mqtt_.caFile.empty() ? nullptr : mqtt_.caFile.c_str(), nullptr,
                                     mqtt_.certFile.empty() ? nullptr : mqtt_.certFile.c_str(),
                                     mqtt_.keyFile.empty() ? nullptr : mqtt_.keyFile.c_str(), NoPassphrase);
    if (rc != MOSQ_ERR_SUCCESS) {
      Unusable("its TLS files were refused (" + std::string(mosquitto_strerror(rc)) + ")");
      return;
    }
  }
  const std::string offline = "offline";
  const int rc = mosquitto_will_set(client_, Availability().c_str(), static_cast<int>(offline.size()),
                                    offline.data(), 1, true);
  if (rc != MOSQ_ERR_SUCCESS) Unusable("its topic was refused (" + std::string(mosquitto_strerror(rc)) + ")");
}

// Runs within the constructor, on the caller's thread, so it calls say_ directly where Report
// would queue. client_ has to be null afterwards, or Start and the destructor would use a
// destroyed client.
void Publisher::Unusable(const std::string& why) {
  if (client_ != nullptr) mosquitto_destroy(client_);
  client_ = nullptr;
  say_("The readings cannot be published to the MQTT broker " + BrokerName() + ": " + why +
       ". The monitor goes on without it.");
}

int Publisher::NoPassphrase(char*, int, int, void*) { return 0; }

Publisher::~Publisher() {
  if (client_ == nullptr) return;
  if (thread_.joinable()) {
    if (connected_) {
      // Said before going, as a clean disconnect does not send the will;
      // then the disconnect, which the client's loop sends.
      std::unique_lock lock(mutex_);
      // The lock is held from before this call until the wait, so PublishCallback cannot compare
      // message IDs before offlineMid_ is written. With QoS 1 that callback comes once the broker
      // has acknowledged the message; 7 is the length of "offline".
      mosquitto_publish(client_, &offlineMid_, Availability().c_str(), 7, "offline", 1, true);
      wake_.wait_for(lock, std::chrono::seconds(1), [this] { return offlineSent_; });
      // Set before the disconnect, so that Run takes the end of its loop as intended and neither
      // reports a lost broker nor connects again.
      leaving_ = true;
      mosquitto_disconnect(client_);
      wake_.wait_for(lock, std::chrono::seconds(1), [this] { return finished_; });
    }
    // Ends both of Run's loops, also when no connection was ever made and the block above was
    // skipped.
    stopping_ = true;
    mosquitto_disconnect(client_);
    wake_.notify_all();
    // Within a fifth of a second (longer only while a name look-up waits
    // for the resolver).
    thread_.join();
  }
  mosquitto_destroy(client_);
}

void Publisher::Start() {
  if (client_ != nullptr) thread_ = std::thread([this] { Run(); });
}

std::string Publisher::BrokerName() const {
  const bool v6 = mqtt_.host.find(':') != std::string::npos;
  return std::string(mqtt_.tls ? "mqtts://" : "mqtt://") + (v6 ? "[" + mqtt_.host + "]" : mqtt_.host) + ":" +
         std::to_string(mqtt_.port);
}

std::string Publisher::Topic(const Device& device, const char* leaf) const {
  return mqtt_.topicPrefix + "/" + mqtt_.site + "/" + device.converter.id + "/" + leaf;
}

std::string Publisher::Availability() const { return Topic(devices_.front(), "service"); }

std::string Publisher::AvailabilityJson(const Device* device) const {
  std::string json = "\"availability\":[{\"topic\":" + JsonString(Availability()) + "}";
  if (device != nullptr) json += ",{\"topic\":" + JsonString(Topic(*device, "availability")) + "}";
  return json + "],\"availability_mode\":\"all\"";
}

std::string Publisher::DeviceClass(const std::string& unit) {
  // The units of Home Assistant's sensor device classes that belong to one
  // class alone and fit a measurement (%, ppm, m/s and Wh belong to several,
  // or to a total).
  static const std::pair<const char*, const char*> kClasses[] = {
      {"V", "voltage"},     {"mV", "voltage"},       {"µV", "voltage"},        {"kV", "voltage"},
      {"A", "current"},     {"mA", "current"},       {"°C", "temperature"},    {"°F", "temperature"},
      {"K", "temperature"}, {"W", "power"},          {"kW", "power"},          {"Hz", "frequency"},
      {"kHz", "frequency"}, {"Pa", "pressure"},      {"hPa", "pressure"},      {"kPa", "pressure"},
      {"bar", "pressure"},  {"mbar", "pressure"},    {"psi", "pressure"},      {"mmHg", "pressure"},
      {"inHg", "pressure"}, {"lx", "illuminance"},   {"VA", "apparent_power"}, {"var", "reactive_power"},
  };
  for (const auto& [known, name] : kClasses) {
    if (unit == known) return name;
  }
  return {};
}

void Publisher::Run() {
  // The client's own loop, so that an end is seen within a fifth of a
  // second whatever the broker does; a connection that fails is tried
  // again 1 s to 60 s apart.
  int delay = 1;
  bool first = true;
  // One line for each stretch without the broker, whatever each attempt
  // meets (the connection lost, then refused while it restarts).
  bool saidAway = false;
  while (!stopping_ && !leaving_) {
    errno = 0;
    int rc = first ? mosquitto_connect_async(client_, mqtt_.host.c_str(), mqtt_.port, mqtt_.keepalive)
                   : mosquitto_reconnect_async(client_);
    first = false;
    while (rc == MOSQ_ERR_SUCCESS && !stopping_) {
      errno = 0;
      rc = mosquitto_loop(client_, 200, 1);
      if (connected_) {
        delay = 1;
        saidAway = false;
        DiscoveryWhenDue();
      }
    }
    connected_ = false;
    if (stopping_ || leaving_) break;
    // What failed: a name that does not resolve, the TLS handshake (done in
    // the loop), a broker that refuses or went away.
    const int saved = errno;
    std::string why = Why(rc, saved, mqtt_.tls);
    if (!why.empty() && why.back() == '.') why.pop_back();
    // A refusal was said as the broker gave it, with its reason.
    if (rc != MOSQ_ERR_CONN_REFUSED && !saidAway) {
      saidAway = true;
      Report("The MQTT broker " + BrokerName() + " cannot be reached: " + why +
             ". The readings are not published until it can; the monitor goes on.");
    }
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::seconds(delay), [this] { return stopping_.load(); });
    delay = std::min(delay * 2, 60);
  }
  std::lock_guard lock(mutex_);
  finished_ = true;
  wake_.notify_all();
}

std::string Publisher::Why(int rc, int error, bool tls) {
  // libmosquitto 2.0.21 gives a failed handshake as a protocol error
  // (EPROTO, or MOSQ_ERR_PROTOCOL), where 2.0.11 gave MOSQ_ERR_TLS: on a TLS
  // connection each is the handshake.
  if (tls && (rc == MOSQ_ERR_PROTOCOL || (rc == MOSQ_ERR_ERRNO && error == EPROTO))) rc = MOSQ_ERR_TLS;
  switch (rc) {
    case MOSQ_ERR_EAI:
      return "its name does not resolve";
    case MOSQ_ERR_TLS:
      return "the TLS handshake failed (is its certificate one that ca_file signed, for this name?)";
    case MOSQ_ERR_KEEPALIVE:
      // A peer that took the connection and never said a word of MQTT.
      return "it took the connection but did not answer within the keep-alive time";
    case MOSQ_ERR_CONN_LOST:
      return "the connection was lost";
    case MOSQ_ERR_PROTOCOL:
      return "it does not speak MQTT as the monitor does";
    case MOSQ_ERR_ERRNO:
      if (error != 0) return std::strerror(error);
      return "the connection was closed";
    default:
      return mosquitto_strerror(rc);
  }
}

// The text is copied and queued to the event loop, where said_ needs no lock. insert tells whether
// the text is new, so a broker that stays away is reported once and not at every try.
void Publisher::Report(const std::string& text) {
  QMetaObject::invokeMethod(
      this,
      [this, text] {
        if (said_.insert(text).second) say_(text);
      },
      Qt::QueuedConnection);
}

void Publisher::ConnectCallback(mosquitto*, void* self, int rc) { static_cast<Publisher*>(self)->OnConnect(rc); }
void Publisher::DisconnectCallback(mosquitto*, void* self, int rc) { static_cast<Publisher*>(self)->OnDisconnect(rc); }
void Publisher::MessageCallback(mosquitto*, void* self, const mosquitto_message* m) {
  static_cast<Publisher*>(self)->OnMessage(m->topic, std::string(static_cast<const char*>(m->payload),
                                                                 static_cast<std::size_t>(m->payloadlen)));
}
void Publisher::PublishCallback(mosquitto*, void* self, int mid) {
  auto* p = static_cast<Publisher*>(self);
  std::lock_guard lock(p->mutex_);
  if (mid == p->offlineMid_) {
    p->offlineSent_ = true;
    p->wake_.notify_all();
  }
}

void Publisher::OnConnect(int rc) {
  if (rc != 0) {
    Report("The MQTT broker " + BrokerName() + " refused the connection: " + mosquitto_connack_string(rc) +
           " The readings are not published until it takes it; the monitor goes on.");
    return;
  }
  Publish(Availability(), "online", true, 1);
  if (mqtt_.discovery) {
    mosquitto_subscribe(client_, nullptr, (mqtt_.discoveryPrefix + "/status").c_str(), 0);
    SendDiscovery();
  }
  ++fresh_;
  connected_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        said_.clear();
        if (note_) {
          note_(everConnected_ ? "The MQTT broker " + BrokerName() + " is reached again: the readings are published."
                               : "Publishing the readings to the MQTT broker " + BrokerName() + " under " +
                                     mqtt_.topicPrefix + "/" + mqtt_.site + "/.");
        }
        everConnected_ = true;
      },
      Qt::QueuedConnection);
}

void Publisher::OnDisconnect(int) { connected_ = false; }

void Publisher::OnMessage(const std::string& topic, const std::string& payload) {
  // Home Assistant come back: it forgets what was not retained, and may
  // have lost the retained too.
  if (topic == mqtt_.discoveryPrefix + "/status" && payload == "online") {
    discoveryAsked_ = true;
    DiscoveryWhenDue();
  }
}

void Publisher::Publish(const std::string& topic, const std::string& payload, bool retain, int qos) {
  mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain);
}

std::string Publisher::DeviceJson(const Device& device) const {
  const ConverterDescription& c = device.converter;
  return "{\"identifiers\":[" + JsonString("qm471_" + c.id) + "],\"name\":" +
         JsonString("QM471 " + mqtt_.site + " " + (c.name.empty() ? c.id : c.name)) + ",\"model\":" +
         JsonString("DS2450 on " + adapter_) + ",\"manufacturer\":\"QM471\",\"sw_version\":" + JsonString(kQm471Version) + "," +
         "\"suggested_area\":" + JsonString(mqtt_.site) + "}";
}

// What published the entity, as Home Assistant shows it beside them.
static std::string OriginJson() {
  return "{\"name\":\"QM471\",\"sw_version\":" + JsonString(kQm471Version) + "}";
}

std::string Publisher::SensorConfig(const Device& device, int channel) const {
  const std::string& id = device.converter.id;
  const ChannelSetting& c = device.converter.channels[static_cast<std::size_t>(channel)];
  const std::string letter(1, static_cast<char>('A' + channel));
  std::string config = "{\"name\":" + JsonString(c.name) + ",\"unique_id\":" + JsonString("qm471_" + id + "_" + letter) +
                       ",\"state_topic\":" + JsonString(Topic(device, "state")) + ",\"value_template\":" +
                       JsonString("{{ value_json." + letter + ".value }}") + "," + AvailabilityJson(&device) +
                       ",\"state_class\":\"measurement\"";
  if (!c.unit.empty()) config += ",\"unit_of_measurement\":" + JsonString(c.unit);
  if (const std::string kind = DeviceClass(c.unit); !kind.empty()) config += ",\"device_class\":" + JsonString(kind);
  const int seconds = static_cast<int>(kHeartbeat.count()) + 15;
  config += ",\"suggested_display_precision\":2,\"expire_after\":" + std::to_string(seconds) +
            ",\"device\":" + DeviceJson(device) + ",\"origin\":" + OriginJson() + "}";
  return config;
}

std::string Publisher::ProblemConfig(const Device& device) const {
  return "{\"name\":\"Problem\",\"unique_id\":" + JsonString("qm471_" + device.converter.id + "_problem") +
         ",\"state_topic\":" + JsonString(Topic(device, "problem")) +
         ",\"value_template\":\"{{ 'ON' if value else 'OFF' }}\",\"json_attributes_topic\":" +
         JsonString(Topic(device, "problem_attributes")) +
         ",\"device_class\":\"problem\",\"entity_category\":\"diagnostic\"," + AvailabilityJson(nullptr) +
         ",\"device\":" + DeviceJson(device) + ",\"origin\":" + OriginJson() + "}";
}

std::string Publisher::DiagnosticConfig(const Device& device, const char* key, const char* name) const {
  return "{\"name\":" + JsonString(name) + ",\"unique_id\":" + JsonString("qm471_" + device.converter.id + "_" + key) +
         ",\"state_topic\":" + JsonString(Topic(device, "diagnostics")) + ",\"value_template\":" +
         JsonString(std::string("{{ value_json.") + key + " }}") +
         ",\"state_class\":\"total_increasing\",\"entity_category\":\"diagnostic\"," + AvailabilityJson(nullptr) +
         ",\"device\":" + DeviceJson(device) + ",\"origin\":" + OriginJson() + "}";
}

void Publisher::DiscoveryWhenDue() {
  // At most once a second: a flood of "online" costs one discovery a
  // second, and the last ask is answered.
  const auto now = std::chrono::steady_clock::now();
  // An ask that comes 0.3 s after the last discovery leaves the flag set, and Run's later passes
  // come back here until the second is over.
  if (!discoveryAsked_ || now - discoverySent_ < std::chrono::seconds(1)) return;
  discoveryAsked_ = false;
  SendDiscovery();
  // Makes the devices due again, so that Take publishes for them without waiting for a change or
  // the heartbeat.
  ++fresh_;
}

// Runs on the client's thread while Take may be changing devices_. It needs no lock because it
// reads only each device's converter, which stays as the constructor left it; a field that Take
// writes must not be used here.
void Publisher::SendDiscovery() {
  discoverySent_ = std::chrono::steady_clock::now();
  const std::string node = mqtt_.discoveryPrefix + "/";
  for (const Device& device : devices_) {
    const std::string object = "qm471_" + device.converter.id;
    for (int ch = 0; ch < 4; ++ch) {
      Publish(node + "sensor/" + object + "/" + std::string(1, static_cast<char>('a' + ch)) + "/config",
              SensorConfig(device, ch), true, 1);
    }
    Publish(node + "binary_sensor/" + object + "/problem/config", ProblemConfig(device), true, 1);
    Publish(node + "sensor/" + object + "/crc_failures/config",
            DiagnosticConfig(device, "crc_failures", "Page CRC failures caught"), true, 1);
    Publish(node + "sensor/" + object + "/dropped/config", DiagnosticConfig(device, "dropped", "Readings dropped"),
            true, 1);
  }
}

std::string Publisher::StatePayload(const Device& device, const Reading& reading) const {
  std::string json = "{\"time\":" + JsonString(LogTime(reading.wall));
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    const int32_t count = reading.counts[ch];
    const ChannelSetting& c = device.converter.channels[ch];
    json += ",\"" + std::string(1, static_cast<char>('A' + ch)) + "\":{\"name\":" + JsonString(c.name) +
            ",\"count\":" + std::to_string(count) + ",\"volts\":" + Volts(count) + ",\"value\":" +
            JsonNumber(c.ValueOf(reading.volts[ch])) + ",\"unit\":" + JsonString(c.unit) + ",\"class\":\"" +
            reading.classes[ch] + "\"}";
  }
  return json + "}";
}

void Publisher::Take(const Reading& reading) {
  if (reading.place >= devices_.size()) return;
  const auto device = devices_.begin() + static_cast<std::ptrdiff_t>(reading.place);
  // The sentence a person was told of this problem (the journal's, the
  // box's), kept while it lasts: later readings carry only its note.
  if (reading.intact) {
    device->sentence.clear();
  } else {
    for (const Problem& problem : reading.problems) {
      if (problem.priority != Problem::Priority::kNote) {
        device->sentence = problem.text;
        break;
      }
    }
    if (device->sentence.empty()) device->sentence = reading.Headline();
  }
  // Nothing kept for a broker that is away.
  if (client_ == nullptr || !connected_) return;
  const int freshNow = fresh_;
  const bool fresh = device->freshSeen != freshNow;
  device->freshSeen = freshNow;
  // Its entities are unavailable while it does not answer: Home Assistant
  // shows no last value as if it were current. A page caught by a check
  // now and then is a dropped reading, not an absence.
  const bool available = reading.intact || reading.dropped != DropReason::kNoAnswer;
  if (fresh || device->availableOut != available) {
    Publish(Topic(*device, "availability"), available ? "online" : "offline", true, 1);
    device->availableOut = available;
  }
  const std::pair<uint64_t, uint64_t> diagnostics{reading.checks.CrcFailures(), reading.checks.AllDropped()};
  if (fresh || (device->diagnosticsOut != diagnostics && reading.mono - device->diagnosticsAt >= kDiagnosticsEvery)) {
    Publish(Topic(*device, "diagnostics"),
            "{\"crc_failures\":" + std::to_string(diagnostics.first) + ",\"dropped\":" +
                std::to_string(diagnostics.second) + "}",
            true);
    device->diagnosticsOut = diagnostics;
    device->diagnosticsAt = reading.mono;
  }
  if (fresh || device->sentenceOut != device->sentence) {
    Publish(Topic(*device, "problem_attributes"),
            "{\"problem\":" + JsonString(device->sentence) + ",\"reason\":" +
                JsonString(reading.intact ? "" : RowOf(reading.dropped).label) + "}",
            true);
    device->sentenceOut = device->sentence;
  }
  if (!reading.intact) {
    if (!device->problemOut || fresh) Publish(Topic(*device, "problem"), reading.Headline(), true, 1);
    device->problemOut = true;
    return;
  }
  if (device->problemOut || fresh) Publish(Topic(*device, "problem"), "", true, 1);
  device->problemOut = false;
  // Against what was published last, by the log's own test.
  const bool due = fresh || !device->lastCounts || reading.mono - device->lastAt >= kHeartbeat ||
                   reading.MovedFrom(*device->lastCounts);
  if (!due) return;
  Publish(Topic(*device, "state"), StatePayload(*device, reading), true);
  device->lastCounts = reading.counts;
  device->lastAt = reading.mono;
}
