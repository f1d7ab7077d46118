#include "tmex/adapters/simulated/SimulatedMaster.h"

#include "tmex/net/Ds2450.h"

namespace tmex {

int16_t SimulatedMaster::Reset() {
  std::lock_guard lock(net_->Mutex());
  return static_cast<int16_t>(net_->Reset());
}

int16_t SimulatedMaster::TouchBit(bool bit) {
  std::lock_guard lock(net_->Mutex());
  return net_->Slot(bit) ? 1 : 0;
}

std::shared_ptr<net::Net> MakeDemoNet(std::shared_ptr<net::BusClock> clock) {
  auto net = std::make_shared<net::Net>(std::move(clock));
  net->Attach(std::make_shared<net::Ds2450>(*RomFromText(kSimulatedChipId)));
  return net;
}

}  // namespace tmex
