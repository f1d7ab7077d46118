/*
 * Clocks that stand still for tests: Now() returns the public `now`, which a test moves itself.
 */
#pragma once

#include "core/Clock.h"

class FakeClock : public MonotonicClock {
 public:
  std::chrono::nanoseconds Now() override { return now; }
  std::chrono::nanoseconds now{std::chrono::seconds(100)};
};

class FakeWallClock : public WallClock {
 public:
  WallTime Now() override { return now; }
  WallTime now{};
};
