#pragma once
// A serial port as the adapters use it: raw 8N1 without flow control, held
// exclusively, every read bounded by a timeout, failures as result codes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "tmex/Master.h"

class QSerialPort;

namespace tmex {

class SerialLine {
 public:
  explicit SerialLine(std::string path);
  ~SerialLine();
  SerialLine(const SerialLine&) = delete;
  SerialLine& operator=(const SerialLine&) = delete;

  // kOk, or kErrPortMissing, kErrPortPermission, kErrPortBusy, kErrPortOpen.
  int16_t Open(int baud);
  void Close();
  bool IsOpen() const;

  // The host side's rate. kOk or kErrPortLost.
  int16_t SetBaud(int baud);
  // Raises or drops DTR and RTS. Lines without modem control (a
  // pseudo-terminal) have none to raise; that is not a failure.
  void SetPower(bool on);
  // Holds the line in BREAK for the given time.
  int16_t Break(std::chrono::milliseconds length);
  // Throws away whatever has been received and not read.
  void Discard();

  // Sends `out` and reads exactly `in.size()` bytes within `timeout`:
  // kOk, kErrAdapterTimeout, or kErrPortLost when the port went away.
  int16_t Exchange(std::span<const uint8_t> out, std::span<uint8_t> in,
                   std::chrono::milliseconds timeout);
  // Sends and waits until the bytes have left the port.
  int16_t Send(std::span<const uint8_t> out);
  // Waits the given time, keeping what arrives.
  void Pause(std::chrono::milliseconds length);

  // Time one byte (start, 8 data, stop) takes on the line at its rate.
  std::chrono::microseconds ByteTime() const;

  const Master::Traffic& Traffic() const { return traffic_; }
  // Every wait goes through it, in short slices.
  void SetWaiter(std::shared_ptr<Waiter> waiter) { waiter_ = std::move(waiter); }

 private:
  // Waits for bytes to come in, at most one slice: false when the port failed.
  bool AwaitSlice(std::chrono::milliseconds left);

  int16_t Read(std::span<uint8_t> in, std::chrono::milliseconds timeout);
  int16_t LostOrTimeout();

  std::string path_;
  std::unique_ptr<QSerialPort> port_;
  int baud_ = 9600;
  bool lowLatencySet_ = false;  // by Open, for Close to take back
  Master::Traffic traffic_;
  std::shared_ptr<Waiter> waiter_ = std::make_shared<Waiter>();
};

}  // namespace tmex
