#include "PtyEmulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace emulator {
namespace {

using tmex::net::Nanos;

// Real time for the device's conversions, while the line's time is spent
// elsewhere (a passive adapter's bytes are the slots).
class WallClock final : public tmex::net::BusClock {
 public:
  Nanos Now() override {
    return std::chrono::duration_cast<Nanos>(std::chrono::steady_clock::now().time_since_epoch());
  }
  void Spend(Nanos) override {}
};

int BaudOf(speed_t speed) {
  switch (speed) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
  }
}

}  // namespace

namespace {

// The line's clock with the timing model: the serial bytes take their time.
std::shared_ptr<tmex::net::BusClock> LineClock(const Options& options) {
  return options.timing ? std::make_shared<tmex::net::RealClock>() : nullptr;
}

// The net's: the line's (a DS2480B's slots follow its bytes), the wall (a
// passive adapter's bytes are the slots), or a clock that only counts.
std::shared_ptr<tmex::net::BusClock> NetClock(const std::shared_ptr<tmex::net::BusClock>& line,
                                              bool slotsAreLineBytes) {
  if (!line) return std::make_shared<tmex::net::VirtualClock>();
  if (slotsAreLineBytes) return std::make_shared<WallClock>();
  return line;
}

}  // namespace

PtyEmulator::PtyEmulator(const Options& options, bool slotsAreLineBytes)
    : options_(options), lineClock_(LineClock(options)), net_(options, NetClock(lineClock_, slotsAreLineBytes)) {}

PtyEmulator::~PtyEmulator() { Stop(); }

bool PtyEmulator::Start(std::string& error) {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    error = std::string("no pseudo-terminal: ") + std::strerror(errno);
    Stop();
    return false;
  }
  char name[128] = {};
  if (::ptsname_r(master_, name, sizeof name) != 0) {
    error = std::string("no pseudo-terminal name: ") + std::strerror(errno);
    Stop();
    return false;
  }
  path_ = name;
  // The master side passes bytes as they are; the slave's settings (its
  // rate above all) are the host's to make.
  termios raw{};
  ::tcgetattr(master_, &raw);
  ::cfmakeraw(&raw);
  ::cfsetspeed(&raw, B9600);
  ::tcsetattr(master_, TCSANOW, &raw);
  watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (watch_ >= 0) ::inotify_add_watch(watch_, name, IN_OPEN | IN_CLOSE);
  running_ = true;
  net_.StartFaultClock();
  thread_ = std::thread([this] { Run(); });
  return true;
}

void PtyEmulator::Stop() {
  running_ = false;
  if (thread_.joinable()) thread_.join();
  if (master_ >= 0) ::close(master_);
  if (watch_ >= 0) ::close(watch_);
  master_ = watch_ = -1;
}

void PtyEmulator::Answer(uint8_t byte) { replies_.push_back(byte); }

void PtyEmulator::SpendLine(int bytes, int baud) {
  if (lineClock_ && baud > 0) lineClock_->Spend(std::chrono::microseconds(10'000'000LL * bytes / baud));
}

// The adapter loses its power when the last program closes the port.
void PtyEmulator::ReadOpensAndCloses() {
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(watch_, buffer, sizeof buffer);
    if (got <= 0) return;
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      if ((event->mask & IN_OPEN) != 0) ++opens_;
      if ((event->mask & IN_CLOSE) != 0 && opens_ > 0 && --opens_ == 0) powered_ = false;
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
}

void PtyEmulator::Run() {
  uint8_t buffer[512];
  while (running_) {
    net_.ScheduledFaults();
    pollfd fds[2] = {{master_, POLLIN, 0}, {watch_, POLLIN, 0}};
    ::poll(fds, watch_ >= 0 ? 2 : 1, 20);
    if (watch_ >= 0 && (fds[1].revents & POLLIN) != 0) ReadOpensAndCloses();
    if ((fds[0].revents & POLLIN) != 0) {
      const ssize_t got = ::read(master_, buffer, sizeof buffer);
      if (got > 0) {
        Handle(buffer, static_cast<std::size_t>(got));
        continue;
      }
    }
    // With no program on the port the master reports a hang-up at once;
    // wait rather than spin.
    if ((fds[0].revents & (POLLHUP | POLLERR)) != 0) {
      powered_ = false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
}

void PtyEmulator::Handle(const uint8_t* bytes, std::size_t count) {
  const auto arrived = std::chrono::steady_clock::now();
  termios line{};
  ::tcgetattr(master_, &line);  // the slave's settings: the host's rate
  const int baud = BaudOf(::cfgetospeed(&line));
  hostBaud_ = baud;
  replies_.clear();
  {
    std::lock_guard lock(net_.Net().Mutex());
    if (!powered_) {
      powered_ = true;
      if (options_.trace) std::fprintf(stderr, "power up\n");
      PowerUp();
    }
    for (std::size_t i = 0; i < count; ++i) {
      const uint64_t in = ++bytesIn_;
      if (silent_ || in <= deafUntil_ || (options_.silentAfter && in > *options_.silentAfter)) continue;
      SpendLine(1, baud);
      Receive(bytes[i], baud);
    }
  }
  if (options_.trace) Trace(baud, {bytes, count});
  if (replies_.empty()) {
    if (lineClock_) lineClock_->Settle();
    return;
  }
  SpendLine(1, baud);  // the last reply; the others went out while bytes came in
  if (lineClock_) lineClock_->Settle();  // the replies leave once their time has passed
  if (garbled_ || (options_.garbleAfter && bytesIn_ > *options_.garbleAfter)) {
    for (uint8_t& b : replies_) b = static_cast<uint8_t>(~b);
  }
  if (options_.usbLatency.count() > 0) std::this_thread::sleep_until(arrived + options_.usbLatency);
  std::size_t sent = 0;
  while (sent < replies_.size()) {
    const ssize_t put = ::write(master_, replies_.data() + sent, replies_.size() - sent);
    if (put <= 0) break;
    sent += static_cast<std::size_t>(put);
  }
  bytesOut_ += sent;
  if (options_.trace) Trace(0, replies_);
}

void PtyEmulator::Trace(int baud, std::span<const uint8_t> bytes) {
  std::string text = baud > 0 ? "in  @" + std::to_string(baud) + ":" : "out       :";
  char hex[4];
  for (uint8_t b : bytes) {
    std::snprintf(hex, sizeof hex, " %02X", b);
    text += hex;
  }
  std::fprintf(stderr, "%s\n", text.c_str());
}

}  // namespace emulator
