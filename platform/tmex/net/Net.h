#pragma once
// A simulated 1-Wire net: a wired-AND line, any number of slaves, and the
// bus time each operation takes.

#include <memory>
#include <mutex>
#include <vector>

#include "tmex/net/BusClock.h"
#include "tmex/net/Slave.h"

namespace tmex::net {

class Net {
 public:
  explicit Net(std::shared_ptr<BusClock> clock) : clock_(std::move(clock)) {}

  void Attach(std::shared_ptr<Slave> slave);
  void Detach(const Slave* slave);
  void SetShorted(bool shorted) { shorted_ = shorted; }
  bool Shorted() const { return shorted_; }

  // 1 presence, 0 none, 3 short circuit (the result codes of a reset). A
  // reset at standard speed brings every device back to standard speed; one
  // at overdrive is seen only by the devices in overdrive.
  int Reset(Speed speed = Speed::kStandard);
  // One time slot: the master writes `bit` (1 also reads); the line read
  // back. Only the devices at the slot's speed take part.
  bool Slot(bool bit, Speed speed = Speed::kStandard);

  BusClock& Clock() { return *clock_; }
  const std::vector<std::shared_ptr<Slave>>& Slaves() const { return slaves_; }

  // Nets can be reached from an emulator thread and the test at once.
  std::mutex& Mutex() { return mutex_; }

 private:
  std::shared_ptr<BusClock> clock_;
  std::vector<std::shared_ptr<Slave>> slaves_;
  bool shorted_ = false;
  std::mutex mutex_;
};

}  // namespace tmex::net
