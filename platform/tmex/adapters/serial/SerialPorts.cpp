#include "tmex/adapters/serial/SerialPorts.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "tmex/ResultCodes.h"
#include "tmex/adapters/Adapters.h"

namespace tmex {
namespace {

// A process that is running (or is another user's, which we may not signal).
bool Alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

}  // namespace

std::string SerialDevice(int16_t port) {
  if (port == 0) return "/dev/ttyUSB0";
  return "/dev/ttyS" + std::to_string(port - 1);
}

std::string SerialPlace(int16_t, const std::string& device) { return device; }

bool HeldByAnotherProgram(const std::string& device) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(device, ec);
  if (ec) return false;
  // A lock file in the UUCP style (Qt, minicom, picocom and most others).
  std::ifstream lock("/run/lock/LCK.." + real.filename().string());
  long pid = 0;
  if (lock >> pid && Alive(static_cast<pid_t>(pid)) && pid != ::getpid()) return true;
  // An open file of another process (those of other users are hidden from
  // us, and a port of theirs we could not open anyway).
  for (const auto& proc : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = proc.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (std::stol(name) == ::getpid()) continue;
    std::error_code fdError;
    for (const auto& fd : std::filesystem::directory_iterator(proc.path() / "fd", fdError)) {
      std::error_code linkError;
      if (std::filesystem::read_symlink(fd.path(), linkError) == real) return true;
    }
  }
  return false;
}

bool SerialPortToProbe(const std::string& device) {
  std::error_code ec;
  const std::filesystem::path real = std::filesystem::canonical(device, ec);
  if (ec || HeldByAnotherProgram(device)) return false;
  // A USB serial adapter (ttyUSB, ttyACM): its device sits on the USB bus.
  const std::filesystem::path sysDevice =
      std::filesystem::canonical("/sys/class/tty/" + real.filename().string() + "/device", ec);
  if (!ec && sysDevice.string().find("/usb") != std::string::npos) return true;
  const int fd = ::open(real.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == EACCES;  // there, if not for us: the look says which group to join
  serial_struct info{};
  const bool uart = ::ioctl(fd, TIOCGSERIAL, &info) == 0 && info.type != PORT_UNKNOWN;
  ::close(fd);
  return uart;
}

std::string SerialHint(int16_t code, const std::string& device) {
  switch (code) {
    case kErrPortMissing:
      return device + " does not exist: plug the adapter in, or check the port digit (ls /dev/ttyUSB* /dev/ttyS*)";
    case kErrPortPermission:
      return "not allowed to open " + device +
             ": join the dialout group (sudo adduser \"$USER\" dialout), then log out and in again";
    case kErrPortDenied:
      return DeniedHint(device);
    case kErrPortBusy:
      return "another program holds " + device + " (fuser " + device + " shows which); close it";
    case kErrPortOpen:
      return device + " opened but would not take the line settings; try another port or converter";
    default:
      return {};
  }
}

}  // namespace tmex
