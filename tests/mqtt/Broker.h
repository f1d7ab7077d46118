#pragma once
// A real mosquitto broker for one test, on a free loopback port, with a
// configuration of its own: anonymous, or with a password file made by
// mosquitto_passwd, and optionally a TLS listener with a CA and
// certificates made by openssl; and a subscriber on it through the real
// client library, keeping every message.

#include <pwd.h>
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../support/Certificates.h"
#include "../support/FreePort.h"

class Broker {
 public:
  struct Options {
    std::string user, password;  // none: anonymous
    bool tls = false;            // a TLS listener on TlsPort() too
  };
  explicit Broker(Options options) : options_(std::move(options)) {
    dir_ = std::filesystem::temp_directory_path() / ("qm471-broker-" + std::to_string(::getpid()) + "-" +
                                                     std::to_string(counter_++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    port_ = FreePort();
    tlsPort_ = FreePort();
    std::ofstream conf(dir_ / "mosquitto.conf");
    conf << "per_listener_settings false\npersistence false\nlog_dest stderr\n";
    // Started as root it would become the mosquitto user, which cannot read
    // the test's files (mosquitto_passwd makes them 0600 on Debian 13): it
    // stays whoever runs the test.
    if (const passwd* me = ::getpwuid(::geteuid())) conf << "user " << me->pw_name << "\n";
    conf << "listener " << port_ << " 127.0.0.1\n";
    if (options_.tls) {
      MakeCertificates();
      conf << "listener " << tlsPort_ << " 127.0.0.1\ncafile " << (dir_ / "ca.pem").string() << "\ncertfile "
           << (dir_ / "server.pem").string() << "\nkeyfile " << (dir_ / "server.key").string() << "\n";
    }
    if (options_.user.empty()) {
      conf << "allow_anonymous true\n";
    } else {
      conf << "allow_anonymous false\npassword_file " << (dir_ / "passwords").string() << "\n";
      conf.flush();
      const std::string command = "mosquitto_passwd -b -c '" + (dir_ / "passwords").string() + "' '" +
                                  options_.user + "' '" + options_.password + "' >/dev/null 2>&1";
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
  }
  ~Broker() {
    Stop();
    std::filesystem::remove_all(dir_);
  }

  void Start() {
    pid_ = ::fork();
    if (pid_ == 0) {
      std::freopen((dir_ / "broker.log").c_str(), "a", stderr);
      ::execlp("mosquitto", "mosquitto", "-c", (dir_ / "mosquitto.conf").c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && !Accepts(port_); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(Accepts(port_)) << "mosquitto did not start";
  }
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  int Port() const { return port_; }
  int TlsPort() const { return tlsPort_; }
  std::filesystem::path Dir() const { return dir_; }
  // A CA that signed nothing of this broker's.
  std::filesystem::path OtherCa() const { return dir_ / "other-ca.pem"; }

 private:
  void MakeCertificates() { ::MakeCertificates(dir_); }

  Options options_;
  std::filesystem::path dir_;
  int port_ = 0, tlsPort_ = 0;
  pid_t pid_ = -1;
  static inline int counter_ = 0;
};

// Subscribes to everything on the broker and keeps it; reconnects by
// itself when the broker goes and comes back.
class Subscriber {
 public:
  struct Message {
    std::string topic, payload;
    bool retained;
  };
  explicit Subscriber(int port, const std::string& user = {}, const std::string& password = {}) {
    mosquitto_lib_init();
    client_ = mosquitto_new(nullptr, true, this);
    if (!user.empty()) mosquitto_username_pw_set(client_, user.c_str(), password.c_str());
    mosquitto_reconnect_delay_set(client_, 1, 2, false);
    mosquitto_connect_callback_set(client_, [](mosquitto* m, void*, int rc) {
      if (rc == 0) mosquitto_subscribe(m, nullptr, "#", 1);
    });
    mosquitto_message_callback_set(client_, [](mosquitto*, void* self, const mosquitto_message* m) {
      auto* s = static_cast<Subscriber*>(self);
      std::lock_guard lock(s->mutex_);
      s->messages_.push_back({m->topic, std::string(static_cast<const char*>(m->payload), static_cast<std::size_t>(m->payloadlen)),
                              m->retain});
    });
    EXPECT_EQ(mosquitto_connect(client_, "127.0.0.1", port, 5), MOSQ_ERR_SUCCESS);
    mosquitto_loop_start(client_);
  }
  ~Subscriber() {
    mosquitto_disconnect(client_);
    mosquitto_loop_stop(client_, true);
    mosquitto_destroy(client_);
  }
  std::vector<Message> Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
  }
  // The messages of a topic, in order.
  std::vector<std::string> On(const std::string& topic) const {
    std::vector<std::string> payloads;
    for (const Message& m : Messages()) {
      if (m.topic == topic) payloads.push_back(m.payload);
    }
    return payloads;
  }
  std::size_t Count(const std::string& topicPart) const {
    std::size_t n = 0;
    for (const Message& m : Messages()) n += m.topic.find(topicPart) != std::string::npos ? 1 : 0;
    return n;
  }
  void Publish(const std::string& topic, const std::string& payload) {
    mosquitto_publish(client_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false);
  }

 private:
  mosquitto* client_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<Message> messages_;
};
