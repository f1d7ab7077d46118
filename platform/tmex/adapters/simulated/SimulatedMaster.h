#pragma once
// Adapter type 9: the simulated net in process.

#include <memory>

#include "tmex/Master.h"
#include "tmex/net/Net.h"

namespace tmex {

class SimulatedMaster final : public Master {
 public:
  explicit SimulatedMaster(std::shared_ptr<net::Net> net) : net_(std::move(net)) {}

  int16_t Ready() override { return 1; }
  int16_t Reset() override;
  int16_t TouchBit(bool bit) override;

 private:
  std::shared_ptr<net::Net> net_;
};

// The net every port holds on type 9: one DS2450, ID 0D00000007A35120.
inline constexpr const char* kSimulatedChipId = "0D00000007A35120";
std::shared_ptr<net::Net> MakeDemoNet(std::shared_ptr<net::BusClock> clock);

}  // namespace tmex
