#include "tmex/adapters/simulated/SimulatedMaster.h"

#include "tmex/net/Ds2450.h"

namespace tmex {

template <typename Op>
int16_t SimulatedMaster::Operation(Op op) {
  int16_t result = 0;
  {
    std::lock_guard lock(net_->Mutex());
    result = op();
  }
  net_->Clock().Settle();
  return result;
}

int16_t SimulatedMaster::Reset() { return Operation([this] { return slots_.Reset(); }); }
int16_t SimulatedMaster::TouchBit(bool bit) { return Operation([&] { return slots_.TouchBit(bit); }); }
int16_t SimulatedMaster::TouchByte(uint8_t byte) {
  return Operation([&] { return slots_.TouchByte(byte); });
}
int16_t SimulatedMaster::DirectedSearch(const Rom& target) {
  return Operation([&] { return slots_.DirectedSearch(target); });
}
int16_t SimulatedMaster::StrongAccess(const Rom& target) {
  return Operation([&] { return slots_.StrongAccess(target); });
}

std::shared_ptr<net::Net> MakeDemoNet(std::shared_ptr<net::BusClock> clock) {
  auto net = std::make_shared<net::Net>(std::move(clock));
  net->Attach(std::make_shared<net::Ds2450>(*RomFromText(kSimulatedChipId)));
  return net;
}

}  // namespace tmex
