#pragma once
// Monotonic time and the wall clock, injectable so that tests never sleep
// nor wait for midnight.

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

using WallTime = std::chrono::system_clock::time_point;

// The time a record's rows carry, and whose local midnight starts a new file.
class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual WallTime Now() = 0;
};

class SystemWallClock final : public WallClock {
 public:
  WallTime Now() override { return std::chrono::system_clock::now(); }
};
