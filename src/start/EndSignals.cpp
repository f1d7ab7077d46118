#include "start/EndSignals.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cerrno>
#include <cstdio>

namespace {

constexpr std::array<int, 3> kSignals{SIGTERM, SIGINT, SIGHUP};
int pipe_[2] = {-1, -1};

void OnSignal(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  // A full pipe already holds a request; nothing is lost by dropping this one.
  [[maybe_unused]] const ssize_t n = ::write(pipe_[1], &byte, 1);
  errno = saved;
}

}  // namespace

EndSignals::EndSignals(std::function<void()> end, std::function<void()> hangUp) {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, pipe_) != 0) {
    std::perror("qm471: signals");
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(pipe_[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated,
                   [end = std::move(end), hangUp = std::move(hangUp)] {
                     char bytes[16];
                     bool ending = false;
                     bool hungUp = false;
                     ssize_t n = 0;
                     while ((n = ::read(pipe_[0], bytes, sizeof bytes)) > 0) {
                       for (ssize_t i = 0; i < n; ++i) {
                         (bytes[i] == SIGHUP && hangUp ? hungUp : ending) = true;
                       }
                     }
                     if (hungUp) hangUp();
                     if (ending) end();
                   });
  struct sigaction action{};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

EndSignals::~EndSignals() {
  if (!notifier_) return;
  // The program is on its way out: a second signal (a session manager sends
  // TERM, then HUP) must not end it with the signal's default action and a
  // status of 143 or 129 instead of 0.
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int signal : kSignals) ::sigaction(signal, &ignore, nullptr);
  notifier_.reset();
  ::close(pipe_[0]);
  ::close(pipe_[1]);
  pipe_[0] = pipe_[1] = -1;
}
