#include "tmex/adapters/simulated/SimulatedMaster.h"

#include "tmex/net/Ds2450.h"

namespace tmex {

namespace {
// The program sees time only through its own clock and its event loop, both
// far coarser than a slot: an operation waits once the wire's time is this
// far ahead, and a session's end waits out the rest, so a reading takes its
// bus time in a handful of waits.
constexpr auto kWaitWhenAhead = std::chrono::milliseconds(4);
}  // namespace

template <typename Op>
int16_t SimulatedMaster::Operation(Op op) {
  int16_t result = 0;
  {
    std::lock_guard lock(net_->Mutex());
    result = op();
  }
  if (net_->Clock().Ahead() >= kWaitWhenAhead) WaitOut();
  Waits().Breathe();
  return result;
}

// The wire's time, in the waiter's slices.
void SimulatedMaster::WaitOut() {
  for (auto ahead = net_->Clock().Ahead(); ahead.count() > 0; ahead = net_->Clock().Ahead()) {
    Waits().Sleep(ahead);
  }
}

void SimulatedMaster::Idle() { WaitOut(); }

int16_t SimulatedMaster::Reset() { return Operation([this] { return slots_.Reset(); }); }
int16_t SimulatedMaster::TouchBit(bool bit) { return Operation([&] { return slots_.TouchBit(bit); }); }
int16_t SimulatedMaster::SetSpeed(net::Speed speed) {
  std::lock_guard lock(net_->Mutex());
  slots_.speed = speed;
  return 1;
}
int16_t SimulatedMaster::TouchByte(uint8_t byte) {
  return Operation([&] { return slots_.TouchByte(byte); });
}
int16_t SimulatedMaster::TouchTriplet(bool direction, Triplet& step) {
  return Operation([&] { return slots_.TouchTriplet(direction, step); });
}
int16_t SimulatedMaster::StrongAccess(const Rom& target) {
  return Operation([&] { return slots_.StrongAccess(target); });
}

std::shared_ptr<net::Net> MakeDemoNet(std::shared_ptr<net::BusClock> clock) {
  auto net = std::make_shared<net::Net>(std::move(clock));
  net->Attach(std::make_shared<net::Ds2450>(*RomFromText(kSimulatedChipId)));
  return net;
}

void AddDemoConverter(net::Net& net, const Rom& rom, int index) {
  std::lock_guard lock(net.Mutex());
  net.Attach(std::make_shared<net::Ds2450>(rom, net::ShiftedDemoSignal(index)));
}

}  // namespace tmex
