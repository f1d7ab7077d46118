/*
 * Combines the master's bit with what the attached slaves drive into one wired-AND level, after
 * charging the clock for the reset or slot.
 */
#include "tmex/net/Net.h"

#include <algorithm>

#include "tmex/ResultCodes.h"

namespace tmex::net {

void Net::Attach(std::shared_ptr<Slave> slave) { slaves_.push_back(std::move(slave)); }

void Net::Detach(const Slave* slave) {
  std::erase_if(slaves_, [slave](const auto& s) { return s.get() == slave; });
}

int Net::Reset(Speed speed) {
  clock_->Spend(speed == Speed::kOverdrive ? kOverdriveResetTime : kResetTime);
  if (shorted_) return kShortCircuit;
  const Nanos now = clock_->Now();
  bool presence = false;
  // OnReset stands before the || so that every slave sees the reset, even once presence is known.
  for (auto& slave : slaves_) presence = slave->OnReset(now, speed) || presence;
  return presence ? kPresence : kNoPresence;
}

bool Net::Slot(bool bit, Speed speed) {
  const Nanos start = clock_->Now();
  clock_->Spend(speed == Speed::kOverdrive ? kOverdriveSlotTime : kSlotTime);
  if (shorted_) return false;
  bool line = bit;
  for (auto& slave : slaves_) {
    if (slave->At() == speed) line = slave->Drive(start) && line;
  }
  // A second pass, since sampling needs the finished level and moves the slaves' states on.
  for (auto& slave : slaves_) {
    if (slave->At() == speed) slave->Sample(line, start);
  }
  return line;
}

}  // namespace tmex::net
