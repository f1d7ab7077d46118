#pragma once
// qm471d's read-only HTTP server (libmicrohttpd): a page of the readings,
// their state as JSON, Prometheus's metrics and the record files, nothing
// that writes or controls. It runs on libmicrohttpd's own threads; the
// service's thread only swaps in a fresh snapshot at each reading, so no
// client can delay one. Off unless qm471.conf has [http] with listen=.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/Settings.h"
#include "http/Logins.h"
#include "http/Render.h"
#include "http/Trend.h"
#include "monitor/Reading.h"

struct MHD_Daemon;
struct MHD_Connection;

namespace http {

class HttpServer final : public ReadingConsumer {
 public:
  // The limits a client meets: a slow or idle one cannot hold the server.
  static constexpr unsigned kMaxConnections = 256;
  static constexpr unsigned kMaxConnectionsPerAddress = 64;
  static constexpr unsigned kIdleSeconds = 10;
  static constexpr std::size_t kMaxRequestBytes = 16 * 1024;

  // `converters`: each converter served, in the monitor's order (the first
  // the one of QM471ini.txt); `records`: the folder the record files are in.
  HttpServer(HttpSetting setting, const std::vector<ConverterDescription>& converters, std::filesystem::path records,
             std::string version);
  ~HttpServer() override;

  // Listens on the setting's address; false with why when it cannot.
  bool Start(std::string& why);
  void Take(const Reading& reading) override;
  // The converters' names and channels as read again (the same converters,
  // in the same order): served from now on, the trend in the new units.
  void Describe(const std::vector<ConverterDescription>& described);
  // How the broker stands, asked at each reading (the service's thread's).
  void BrokerFrom(std::function<std::optional<BrokerState>()> broker) { broker_ = std::move(broker); }

  // For the threads that answer: what is served now.
  std::shared_ptr<const Snapshot> Current() const;
  // The trend of the converter with this ID or name (empty: the first);
  // none for one the server does not serve.
  std::optional<Trend::Envelope> TrendOf(const std::string& converter, double from, double to,
                                         std::size_t points) const;
  const HttpSetting& Setting() const { return setting_; }
  // users_file's logins; only when it names any.
  Logins& Checks() { return *logins_; }

  // One client of /api/events: the state is sent as an event at each
  // reading; between two its connection is suspended, holding no thread.
  struct Stream {
    MHD_Connection* connection = nullptr;
    uint64_t sent = 0;  // the reading it has the state of
    std::string pending;
    std::size_t at = 0;
  };
  // The next event into `stream`; false when there is none yet (the
  // connection is then suspended until the next reading) or the server is
  // stopping (`ended`).
  bool NextEvent(Stream& stream, bool& ended);
  const std::filesystem::path& Records() const { return records_; }

 private:
  void Publish();  // next_ served from now on

  HttpSetting setting_;
  std::filesystem::path records_;
  Snapshot next_;  // the service's thread's own, copied out at each reading
  std::function<std::optional<BrokerState>()> broker_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Snapshot> current_;
  std::string cert_, key_;  // PEM, kept for as long as the daemon runs
  std::unique_ptr<Logins> logins_;
  // Each converter's volts in the monitor's order, from its record files of
  // the last week (read on a thread of their own at the start) and each
  // reading since.
  mutable std::mutex trendMutex_;
  std::vector<Trend> trends_;
  std::thread seeding_;
  std::atomic<bool> stopSeeding_{false};  // the service ends: the rest is not needed
  // The streams waiting for the next reading, and how many there were.
  std::mutex eventsMutex_;
  std::vector<MHD_Connection*> waiting_;
  uint64_t readings_ = 0;
  bool stopping_ = false;
  MHD_Daemon* daemon_ = nullptr;
};

}  // namespace http
