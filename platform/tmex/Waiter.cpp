/*
 * Shares waiting time with the program's pump, which runs on the caller's thread.
 */
#include "tmex/Waiter.h"

#include <algorithm>
#include <thread>

namespace tmex {

void Waiter::Breathe() {
  if (!pump_ || pumping_) return;
  const auto now = Steady::now();
  if (now - last_ < kSlice) return;
  pumping_ = true;
  pump_();
  pumping_ = false;
  // Timed after the pump returns, so a slow pump is still followed by a full slice without it.
  last_ = Steady::now();
}

void Waiter::Sleep(std::chrono::nanoseconds length) {
  const auto until = Steady::now() + length;
  for (auto now = Steady::now(); now < until; now = Steady::now()) {
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(until - now, kSlice));
    Breathe();
  }
}

}  // namespace tmex
