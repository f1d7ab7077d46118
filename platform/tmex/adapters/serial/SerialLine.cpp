#include "tmex/adapters/serial/SerialLine.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <QSerialPort>
#include <cerrno>
#include <algorithm>

#include "tmex/ResultCodes.h"

namespace tmex {

using std::chrono::milliseconds;
using Steady = std::chrono::steady_clock;

SerialLine::SerialLine(std::string path) : path_(std::move(path)) {}

SerialLine::~SerialLine() { Close(); }

bool SerialLine::IsOpen() const { return port_ && port_->isOpen(); }

int16_t SerialLine::Open(int baud) {
  Close();
  // Qt reports both a missing right and a held lock as a permission error;
  // asking the file system first tells the user which one it is.
  // EPERM is no file's mode but the system's own no: a device policy (a
  // unit's DeviceAllow=) that does not take this device.
  if (::access(path_.c_str(), F_OK) != 0) return errno == EPERM ? kErrPortDenied : kErrPortMissing;
  if (::faccessat(AT_FDCWD, path_.c_str(), R_OK | W_OK, AT_EACCESS) != 0) {  // the rights open() will use
    return errno == EACCES ? kErrPortPermission : errno == EPERM ? kErrPortDenied : kErrPortOpen;
  }
  port_ = std::make_unique<QSerialPort>();
  port_->setPortName(QString::fromStdString(path_));
  errno = 0;
  if (!port_->open(QIODevice::ReadWrite)) {
    const auto error = port_->error();
    if (errno == EPERM) {
      port_.reset();
      return kErrPortDenied;
    }
    port_.reset();
    switch (error) {
      case QSerialPort::DeviceNotFoundError: return kErrPortMissing;
      case QSerialPort::PermissionError: return kErrPortBusy;  // access was granted above
      default: return kErrPortOpen;
    }
  }
  const bool configured = port_->setDataBits(QSerialPort::Data8) &&
                          port_->setParity(QSerialPort::NoParity) &&
                          port_->setStopBits(QSerialPort::OneStop) &&
                          port_->setFlowControl(QSerialPort::NoFlowControl);
  if (!configured || SetBaud(baud) != kOk) {
    Close();
    return kErrPortOpen;
  }
  // A USB serial converter otherwise holds received bytes for up to 16 ms,
  // which a reading of a few dozen round trips cannot afford. Lines that
  // have no such setting (built-in UARTs, pseudo-terminals) refuse it.
  // The flag is put back when the port closes: the port is left as found.
  serial_struct settings{};
  if (::ioctl(port_->handle(), TIOCGSERIAL, &settings) == 0 && (settings.flags & ASYNC_LOW_LATENCY) == 0) {
    settings.flags |= ASYNC_LOW_LATENCY;
    lowLatencySet_ = ::ioctl(port_->handle(), TIOCSSERIAL, &settings) == 0;
  }
  port_->clear();
  return kOk;
}

void SerialLine::Close() {
  if (port_) {
    serial_struct settings{};
    if (lowLatencySet_ && port_->isOpen() && ::ioctl(port_->handle(), TIOCGSERIAL, &settings) == 0) {
      settings.flags &= ~ASYNC_LOW_LATENCY;
      ::ioctl(port_->handle(), TIOCSSERIAL, &settings);
    }
    lowLatencySet_ = false;
    if (port_->isOpen()) port_->close();
    port_.reset();
  }
}

int16_t SerialLine::SetBaud(int baud) {
  if (!IsOpen()) return kErrPortLost;
  if (!port_->setBaudRate(baud)) return kErrPortLost;
  baud_ = baud;
  return kOk;
}

void SerialLine::SetPower(bool on) {
  if (!IsOpen()) return;
  port_->setDataTerminalReady(on);
  port_->setRequestToSend(on);
  port_->clearError();
}

int16_t SerialLine::Break(milliseconds length) {
  if (!IsOpen()) return kErrPortLost;
  port_->setBreakEnabled(true);
  waiter_->Sleep(length);
  port_->setBreakEnabled(false);
  port_->clearError();
  return kOk;
}

void SerialLine::Discard() {
  if (IsOpen()) {
    port_->clear(QSerialPort::Input);
    port_->readAll();
  }
}

std::chrono::microseconds SerialLine::ByteTime() const {
  return std::chrono::microseconds(10'000'000 / baud_);
}

int16_t SerialLine::Send(std::span<const uint8_t> out) {
  if (!IsOpen()) return kErrPortLost;
  const auto* data = reinterpret_cast<const char*>(out.data());
  if (port_->write(data, static_cast<qint64>(out.size())) != static_cast<qint64>(out.size())) {
    return kErrPortLost;
  }
  traffic_.bytesOut += out.size();
  while (port_->bytesToWrite() > 0) {
    if (!port_->waitForBytesWritten(100)) return LostOrTimeout();
  }
  ::tcdrain(port_->handle());
  return kOk;
}

void SerialLine::Pause(milliseconds length) {
  const auto until = Steady::now() + length;
  while (IsOpen() && Steady::now() < until) {
    const auto left = std::chrono::ceil<milliseconds>(until - Steady::now());
    if (left.count() <= 0 || !AwaitSlice(left)) break;
  }
  if (IsOpen()) port_->clearError();
}

bool SerialLine::AwaitSlice(milliseconds left) {
  const auto slice = std::min<milliseconds>(left, Waiter::kSlice);
  // Waits for the write to go out as well as for the reply to come in.
  const bool arrived = port_->waitForReadyRead(static_cast<int>(slice.count()));
  if (!arrived) {
    const auto error = port_->error();
    if (error != QSerialPort::TimeoutError && error != QSerialPort::NoError) return false;
    port_->clearError();
  }
  waiter_->Breathe();
  return true;
}

int16_t SerialLine::Exchange(std::span<const uint8_t> out, std::span<uint8_t> in,
                             milliseconds timeout) {
  if (!IsOpen()) return kErrPortLost;
  Discard();  // a stale byte would shift every reply after it
  const auto* data = reinterpret_cast<const char*>(out.data());
  if (port_->write(data, static_cast<qint64>(out.size())) != static_cast<qint64>(out.size())) {
    return kErrPortLost;
  }
  traffic_.bytesOut += out.size();
  ++traffic_.roundTrips;
  const int16_t result = Read(in, timeout);
  waiter_->Breathe();
  return result;
}

int16_t SerialLine::Read(std::span<uint8_t> in, milliseconds timeout) {
  const auto deadline = Steady::now() + timeout;
  std::size_t have = 0;
  while (have < in.size()) {
    const qint64 got = port_->read(reinterpret_cast<char*>(in.data() + have),
                                   static_cast<qint64>(in.size() - have));
    if (got < 0) return LostOrTimeout();
    have += static_cast<std::size_t>(got);
    traffic_.bytesIn += static_cast<uint64_t>(got);
    if (have == in.size()) break;
    const auto left = std::chrono::ceil<milliseconds>(deadline - Steady::now());
    if (left.count() <= 0) return kErrAdapterTimeout;
    if (port_->bytesAvailable() > 0) continue;  // taken in while the events ran
    if (!AwaitSlice(left)) return LostOrTimeout();
  }
  return kOk;
}

int16_t SerialLine::LostOrTimeout() {
  const auto error = port_->error();
  port_->clearError();
  if (error == QSerialPort::TimeoutError || error == QSerialPort::NoError) return kErrAdapterTimeout;
  return kErrPortLost;
}

}  // namespace tmex
