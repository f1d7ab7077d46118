#pragma once
// qm471d's read-only HTTP server (libmicrohttpd): a page of the readings,
// their state as JSON, Prometheus's metrics and the record files, nothing
// that writes or controls. It runs on libmicrohttpd's own threads; the
// service's thread only swaps in a fresh snapshot at each reading, so no
// client can delay one. Off unless qm471.conf has [http] with listen=.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "http/Render.h"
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

  // `converters`: each converter served, the first the one of QM471ini.txt;
  // `records`: the folder the record files are in.
  HttpServer(HttpSetting setting, std::vector<ServedConverter> converters, std::filesystem::path records,
             std::string version);
  ~HttpServer() override;

  // Listens on the setting's address; false with why when it cannot.
  bool Start(std::string& why);
  void Take(const Reading& reading) override;

  // For the threads that answer: what is served now.
  std::shared_ptr<const Snapshot> Current() const;
  const HttpSetting& Setting() const { return setting_; }
  const std::filesystem::path& Records() const { return records_; }

 private:
  HttpSetting setting_;
  std::filesystem::path records_;
  Snapshot next_;  // the service's thread's own, copied out at each reading
  mutable std::mutex mutex_;
  std::shared_ptr<const Snapshot> current_;
  std::string cert_, key_;  // PEM, kept for as long as the daemon runs
  MHD_Daemon* daemon_ = nullptr;
};

}  // namespace http
