#pragma once
// An adapter on a pseudo-terminal with the simulated net behind it: the
// part both serial emulators share. It owns the pseudo-terminal's master side and
// answers on a thread of its own; a program opens the slave side (Path())
// as it would open a serial port.
//
// Power: a serial adapter takes its power from the port, so it powers down
// when the last program closes the port and comes up fresh at the next
// bytes. A pseudo-terminal carries no BREAK; each emulator says how it
// stands in for one.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "EmulatedNet.h"
#include "Options.h"
#include "tmex/Rom.h"
#include "tmex/net/Ds2450.h"
#include "tmex/net/Net.h"

namespace emulator {

class PtyEmulator {
 public:
  // `slotsAreLineBytes`: each byte on the line is itself a 1-Wire slot (a
  // passive adapter), so the slots take no time of their own.
  PtyEmulator(const Options& options, bool slotsAreLineBytes);
  // The answering thread calls the adapter's overrides, so each adapter
  // calls Stop() in its own destructor, before its part is gone.
  virtual ~PtyEmulator();
  PtyEmulator(const PtyEmulator&) = delete;
  PtyEmulator& operator=(const PtyEmulator&) = delete;

  // Opens the pseudo-terminal and starts answering. False with `error` set
  // when the system gives none.
  bool Start(std::string& error);
  // Stops answering and closes the master side: to the port's user the
  // adapter is unplugged.
  void Stop();
  const std::string& Path() const { return path_; }

  void SetSilent(bool silent) { silent_ = silent; }
  // The next `bytes` bytes that come in go unanswered, as an adapter the
  // port has only just powered does not hear them.
  void DeafFor(uint64_t bytes) { deafUntil_ = bytesIn_ + bytes; }
  void SetGarbled(bool garbled) { garbled_ = garbled; }
  void SetDeviceGone(bool gone) { net_.SetDeviceGone(gone); }
  void PowerCycleDevice() { net_.PowerCycleDevice(); }

  tmex::net::Net& Net() { return net_.Net(); }
  tmex::net::Ds2450& Device() { return net_.Device(); }
  // The further DS2450s of --converter, in order.
  const std::vector<std::shared_ptr<tmex::net::Ds2450>>& Converters() const { return net_.Converters(); }
  void AddDevice(const tmex::Rom& rom) { net_.AddDevice(rom); }
  uint64_t BytesIn() const { return bytesIn_; }
  uint64_t BytesOut() const { return bytesOut_; }
  // The host's line rate as last seen.
  int HostBaud() const { return hostBaud_; }
  // How long the 1-Wire bus has been busy so far, at its own speed, whether
  // or not the timing model makes it take that time.
  std::chrono::nanoseconds BusTime() const { return net_.BusTime(); }

 protected:
  // The adapter comes up (first bytes after the port was opened).
  virtual void PowerUp() = 0;
  // One byte from the host, sent at the host's line rate. The net is locked.
  virtual void Receive(uint8_t byte, int hostBaud) = 0;
  // Queues a reply byte; it goes out once the received bytes are handled.
  void Answer(uint8_t byte);
  // The serial line's time for a number of bytes at a rate (timing model).
  void SpendLine(int bytes, int baud);
  tmex::net::Net& Wire() { return net_.Net(); }

 private:
  void Run();
  // The time-driven faults of the options, as they come due.
  void ReadOpensAndCloses();
  void Handle(const uint8_t* bytes, std::size_t count);
  // `baud` 0: bytes out.
  static void Trace(int baud, std::span<const uint8_t> bytes);

  Options options_;
  std::shared_ptr<tmex::net::BusClock> lineClock_;
  EmulatedNet net_;
  int master_ = -1;
  int watch_ = -1;  // inotify: the slave's opens and closes
  std::string path_;
  std::thread thread_;
  std::atomic<bool> running_{false};
  std::atomic<bool> silent_{false};
  std::atomic<uint64_t> deafUntil_{0};
  std::atomic<bool> garbled_{false};
  std::atomic<uint64_t> bytesIn_{0};
  std::atomic<uint64_t> bytesOut_{0};
  std::atomic<int> hostBaud_{0};
  bool powered_ = false;
  int opens_ = 0;
  std::vector<uint8_t> replies_;
};

}  // namespace emulator
