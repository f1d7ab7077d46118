#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal) as a
// request to end the program the way Quit does: the handler only writes a
// byte, and the event loop calls `end` when it reads it. A service that
// gives SIGHUP its usual meaning for a daemon (start the files anew) passes
// `hangUp`, which then runs in place of `end` for that signal.

#include <QSocketNotifier>
#include <functional>
#include <memory>

class EndSignals {
 public:
  explicit EndSignals(std::function<void()> end, std::function<void()> hangUp = nullptr);
  ~EndSignals();  // from then on the three signals are ignored: the program is ending
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};
