#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C, a closed terminal) as a
// request to end the program the way Quit does: the handler only writes a
// byte, and the event loop calls `end` when it reads it.

#include <QSocketNotifier>
#include <functional>
#include <memory>

class EndSignals {
 public:
  explicit EndSignals(std::function<void()> end);
  ~EndSignals();  // the signals' earlier handlers come back
  EndSignals(const EndSignals&) = delete;
  EndSignals& operator=(const EndSignals&) = delete;

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};
