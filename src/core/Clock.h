#pragma once
// Monotonic time, injectable so that tests never sleep.

#include <chrono>

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual std::chrono::nanoseconds Now() = 0;
};

class SteadyClock final : public MonotonicClock {
 public:
  std::chrono::nanoseconds Now() override {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
  }
};
