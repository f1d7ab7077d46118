#pragma once
// How the driver waits for its adapter: in slices short enough that the
// program's own events (a key, a click, a repaint) never wait much more than
// a frame, running the program's pump between them. Without a pump (the
// tools, the driver's own tests) it only sleeps.

#include <chrono>
#include <functional>

namespace tmex {

class Waiter {
 public:
  using Pump = std::function<void()>;
  static constexpr std::chrono::milliseconds kSlice{4};

  void SetPump(Pump pump) { pump_ = std::move(pump); }
  // Runs the pump when a slice has passed since it last ran.
  void Breathe();
  // Sleeps for `length`, breathing at least every slice.
  void Sleep(std::chrono::nanoseconds length);

 private:
  using Steady = std::chrono::steady_clock;
  Pump pump_;
  Steady::time_point last_{};
  bool pumping_ = false;  // an event run by the pump does not pump again
};

}  // namespace tmex
