#pragma once
// The simulated net behind an emulated adapter, as the options make it: the
// DS2450 (its ID, inputs, faults) and any further devices, on a clock that
// also sums how long the wire has been busy.

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "tmex/Rom.h"
#include "tmex/net/BusClock.h"
#include "tmex/net/Ds2450.h"
#include "tmex/net/Net.h"

namespace emulator {

struct Options;

class EmulatedNet {
 public:
  // `clock` keeps the net's time.
  EmulatedNet(const Options& options, std::shared_ptr<tmex::net::BusClock> clock);

  tmex::net::Net& Net() { return *net_; }
  std::shared_ptr<tmex::net::Net> SharedNet() const { return net_; }
  tmex::net::Ds2450& Device() { return *device_; }
  // The further DS2450s, in the order of the options.
  const std::vector<std::shared_ptr<tmex::net::Ds2450>>& Converters() const { return converters_; }
  // The converter leaves the net, or comes back.
  void SetDeviceGone(bool gone);
  // The converter browns out: back at once in its power-on state.
  void PowerCycleDevice();
  // One more device: a DS2450 for family 20h, otherwise one that answers
  // only the ROM functions.
  void AddDevice(const tmex::Rom& rom);
  // The options' converter faults in seconds count from here...
  void StartFaultClock() { started_ = std::chrono::steady_clock::now(); }
  // ...and happen when their time has come, as the emulator next looks.
  void ScheduledFaults();
  // How long the wire has been busy so far, at its own speed, whether or not
  // the clock makes it take that time.
  std::chrono::nanoseconds BusTime() const { return std::chrono::nanoseconds(busNanos_.load()); }

 private:
  std::atomic<int64_t> busNanos_{0};
  std::shared_ptr<tmex::net::Net> net_;
  std::shared_ptr<tmex::net::Ds2450> device_;
  std::vector<std::shared_ptr<tmex::net::Ds2450>> converters_;
  bool attached_ = true;
  std::optional<double> powerCycleAt_;
  std::optional<std::pair<double, double>> away_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  bool cycled_ = false, left_ = false, returned_ = false;
};

}  // namespace emulator
