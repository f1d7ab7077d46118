#include "tmex/net/Net.h"

#include <algorithm>

#include "tmex/ResultCodes.h"

namespace tmex::net {

void Net::Attach(std::shared_ptr<Slave> slave) { slaves_.push_back(std::move(slave)); }

void Net::Detach(const Slave* slave) {
  std::erase_if(slaves_, [slave](const auto& s) { return s.get() == slave; });
}

int Net::Reset() {
  clock_->Spend(kResetTime);
  if (shorted_) return kShortCircuit;
  const Nanos now = clock_->Now();
  for (auto& slave : slaves_) slave->OnReset(now);
  return slaves_.empty() ? kNoPresence : kPresence;
}

bool Net::Slot(bool bit) {
  const Nanos start = clock_->Now();
  clock_->Spend(kSlotTime);
  if (shorted_) return false;
  bool line = bit;
  for (auto& slave : slaves_) line = slave->Drive(start) && line;
  for (auto& slave : slaves_) slave->Sample(line, start);
  return line;
}

}  // namespace tmex::net
