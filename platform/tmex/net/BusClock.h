#pragma once
// Time on the simulated wire. The real clock makes each operation take its
// 1-Wire time; the virtual one only counts it, so tests never sleep.

#include <algorithm>
#include <chrono>
#include <thread>

namespace tmex::net {

using Nanos = std::chrono::nanoseconds;

class BusClock {
 public:
  virtual ~BusClock() = default;
  virtual Nanos Now() = 0;
  // The wire is busy for this long.
  virtual void Spend(Nanos duration) = 0;
  // Where someone outside can observe time (an operation returns, a reply
  // leaves): the time spent so far has passed by then.
  virtual void Settle() {}
  // How far the wire's time is ahead of the wall: what Settle() would wait.
  virtual Nanos Ahead() { return Nanos{0}; }
};

class VirtualClock final : public BusClock {
 public:
  Nanos Now() override { return now_; }
  void Spend(Nanos duration) override { now_ += duration; }

 private:
  Nanos now_{0};
};

class RealClock final : public BusClock {
 public:
  // The wire's time: the running deadline while it is ahead of the wall.
  Nanos Now() override {
    const auto now = Steady::now();
    return Since(deadline_ > now ? deadline_ : now);
  }
  // Only moves the deadline on: the slots of one operation add up to their
  // true total and are waited out in one sleep at Settle(), not one each.
  void Spend(Nanos duration) override {
    const auto now = Steady::now();
    if (deadline_ < now - std::chrono::milliseconds(2)) deadline_ = now;
    deadline_ += duration;
  }
  void Settle() override {
    if (deadline_ > Steady::now()) std::this_thread::sleep_until(deadline_);
  }
  Nanos Ahead() override {
    const auto now = Steady::now();
    return deadline_ > now ? std::chrono::duration_cast<Nanos>(deadline_ - now) : Nanos{0};
  }

 private:
  using Steady = std::chrono::steady_clock;
  static Nanos Since(Steady::time_point t) {
    return std::chrono::duration_cast<Nanos>(t.time_since_epoch());
  }
  Steady::time_point deadline_{};
};

// Standard speed.
inline constexpr Nanos kResetTime = std::chrono::microseconds(960);
inline constexpr Nanos kSlotTime = std::chrono::microseconds(65);
// Overdrive: a reset with its presence about a tenth of a millisecond, a
// slot 8 us.
inline constexpr Nanos kOverdriveResetTime = std::chrono::microseconds(100);
inline constexpr Nanos kOverdriveSlotTime = std::chrono::microseconds(8);

// The speed of the master's resets and slots.
enum class Speed { kStandard, kOverdrive };

}  // namespace tmex::net
