#pragma once
// The readings off the machine: an MQTT client (libmosquitto) that
// publishes each changed reading, the problem while readings are not
// intact, its availability and Home Assistant's discovery. Connecting, name
// look-ups, TLS and sending happen on a thread of its own; the tick only
// hands a message over, and what the client has to say comes back to the
// event loop. Readings taken while the broker is away are not kept for it:
// the record files hold the history.

#include <QObject>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "config/Settings.h"
#include "monitor/Reading.h"

struct mosquitto;

class Publisher final : public QObject, public ReadingConsumer {
 public:
  // How often a reading is published when nothing changes.
  static constexpr std::chrono::seconds kHeartbeat{60};
  // At most one diagnostics message a converter in this time: an outage
  // adds a drop at every reading.
  static constexpr std::chrono::seconds kDiagnosticsEvery{1};

  // Home Assistant's device class for a unit it knows one for; empty for
  // a unit it knows none, or several, for (%).
  static std::string DeviceClass(const std::string& unit);

  // `say`: a problem with the broker, once for each until a connection
  // works again (a box in the window, a line in the service's journal);
  // `note`, where given: that the broker is connected, and back after a
  // loss (the service's journal). For the converters on the adapter type
  // `portType`, in the monitor's order, each a device with its state, its
  // problem and its own availability beside the service's.
  Publisher(const Settings& settings, std::vector<ConverterDescription> converters, int16_t portType,
            std::function<void(const std::string&)> say, std::function<void(const std::string&)> note = {});
  ~Publisher() override;  // "offline", then the connection and its thread end

  // Starts connecting, off the caller's thread.
  void Start();
  // Where it publishes (mqtt://host:port), and whether it is connected now.
  std::string BrokerName() const;
  bool Connected() const { return connected_; }
  void Take(const Reading& reading) override;

 private:
  // A converter as published, and what was published of it.
  struct Device {
    ConverterDescription converter;
    // The event loop's own.
    std::optional<Counts> lastCounts;
    std::chrono::nanoseconds lastAt{0};
    bool problemOut = false;
    // The problem's sentence as the journal says it, while there is one.
    std::string sentence, sentenceOut;
    std::optional<bool> availableOut;  // what its availability says
    int freshSeen = 0;  // the connection (or discovery) it has published for
    // What was published of its checks: pages whose CRC16 was wrong, and
    // readings dropped for any reason; and when.
    std::optional<std::pair<uint64_t, uint64_t>> diagnosticsOut;
    std::chrono::nanoseconds diagnosticsAt{0};
  };

  // The topic of one of a converter's leaves: state, problem.
  std::string Topic(const Device& device, const char* leaf) const;
  // The service's availability (its will): under the first converter, the
  // net's client.
  std::string Availability() const;
  // Where an entity looks for its availability: the service's, and for a
  // reading's entity the converter's own as well (all must be online).
  std::string AvailabilityJson(const Device* device) const;
  // What is published.
  std::string StatePayload(const Device& device, const Reading& reading) const;
  std::string SensorConfig(const Device& device, int channel) const;
  std::string ProblemConfig(const Device& device) const;
  // A diagnostic counter of the device's, `key` in its diagnostics payload.
  std::string DiagnosticConfig(const Device& device, const char* key, const char* name) const;

  void Run();
  void OnConnect(int rc);
  void OnDisconnect(int rc);
  void OnMessage(const std::string& topic, const std::string& payload);
  void SendDiscovery();
  void DiscoveryWhenDue();
  void Publish(const std::string& topic, const std::string& payload, bool retain, int qos = 0);
  void Report(const std::string& text);  // from the client's thread
  std::string DeviceJson(const Device& device) const;
  // The client cannot be made as configured: said once, and nothing is
  // published.
  void Unusable(const std::string& why);
  static std::string Why(int rc, int error, bool tls);
  static int NoPassphrase(char* buffer, int size, int rwflag, void* userdata);

  static void ConnectCallback(mosquitto*, void* self, int rc);
  static void DisconnectCallback(mosquitto*, void* self, int rc);
  static void MessageCallback(mosquitto*, void* self, const struct mosquitto_message* message);
  static void PublishCallback(mosquitto*, void* self, int mid);

  const MqttSetting mqtt_;
  std::vector<Device> devices_;  // the first is the one of QM471ini.txt
  const std::string adapter_;
  std::function<void(const std::string&)> say_;
  std::function<void(const std::string&)> note_;

  mosquitto* client_ = nullptr;
  std::thread thread_;
  std::atomic<bool> connected_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> leaving_{false};  // disconnected on purpose: the loop ends once it is sent
  // Counts connections (and discoveries): a device that has not published
  // for the last one publishes its reading and problem at once.
  std::atomic<int> fresh_{0};
  std::mutex mutex_;
  std::condition_variable wake_;
  int offlineMid_ = -1;
  bool offlineSent_ = false;
  bool finished_ = false;  // the client's thread has returned

  // The event loop's own.
  std::set<std::string> said_;  // since the last connection that worked
  bool everConnected_ = false;
  // The client's thread's own.
  std::chrono::steady_clock::time_point discoverySent_{};
  bool discoveryAsked_ = false;
};
