#pragma once
// Adapter type 9: the simulated net in process.

#include <memory>

#include "tmex/Master.h"
#include "tmex/net/Net.h"

namespace tmex {

// Each operation takes the net's lock once, and the bus time is waited out
// in few waits (see kWaitWhenAhead), each in the driver's short slices so
// that the program's events run meanwhile: a reading still takes its 1-Wire
// time, and the converter's busy polls see the conversion run on the wire's
// own time.
class SimulatedMaster final : public Master {
 public:
  explicit SimulatedMaster(std::shared_ptr<net::Net> net) : net_(std::move(net)), slots_(*net_) {}

  int16_t Ready() override { return 1; }
  int16_t Reset() override;
  int16_t TouchBit(bool bit) override;
  int16_t SetSpeed(net::Speed speed) override;
  int16_t TouchByte(uint8_t byte) override;
  int16_t TouchTriplet(bool direction, Triplet& step) override;
  int16_t StrongAccess(const Rom& target) override;
  void Idle() override;

 private:
  // The primitives on the net itself, for use under the lock.
  class Slots final : public Master {
   public:
    explicit Slots(net::Net& net) : net_(net) {}
    int16_t Ready() override { return 1; }
    int16_t Reset() override { return static_cast<int16_t>(net_.Reset(speed)); }
    int16_t TouchBit(bool bit) override { return net_.Slot(bit, speed) ? 1 : 0; }
    net::Speed speed = net::Speed::kStandard;

   private:
    net::Net& net_;
  };

  template <typename Op>
  int16_t Operation(Op op);
  void WaitOut();

  std::shared_ptr<net::Net> net_;
  Slots slots_;
};

// The net every port holds on type 9: one DS2450, ID 0D00000007A35120.
inline constexpr const char* kSimulatedChipId = "0D00000007A35120";
std::shared_ptr<net::Net> MakeDemoNet(std::shared_ptr<net::BusClock> clock);
// One more DS2450 on a demo net, its demo signals `index` steps on in time
// so that the converters do not read alike.
void AddDemoConverter(net::Net& net, const Rom& rom, int index);

}  // namespace tmex
