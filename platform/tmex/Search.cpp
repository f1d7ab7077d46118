/*
 * Works on bits a search has already read, without touching the bus: one function picks the next
 * path, the other judges whether a given ROM answered.
 */
#include "tmex/Search.h"

namespace tmex {

bool NextBranch(const Rom& taken, const Rom& forks, Rom& directions) {
  int fork = -1;
  // With forks at bits 3 and 9, taken as 0 and 1, bit 9 is exhausted and fork becomes 3.
  for (int i = 63; i >= 0 && fork < 0; --i) {
    if (RomBit(forks, i) && !RomBit(taken, i)) fork = i;
  }
  if (fork < 0) return false;
  directions = Rom{};
  for (int i = 0; i < fork; ++i) {
    if (RomBit(taken, i)) directions[static_cast<std::size_t>(i / 8)] |= static_cast<uint8_t>(1 << (i % 8));
  }
  directions[static_cast<std::size_t>(fork / 8)] |= static_cast<uint8_t>(1 << (fork % 8));
  return true;
}

bool TargetSurvives(const Rom& target, std::span<const Triplet, 64> steps) {
  for (int i = 0; i < 64; ++i) {
    const Triplet& step = steps[static_cast<std::size_t>(i)];
    if (step.Nobody()) return false;
    // At a fork both bits read 0, so the target's own branch is still alive.
    if (step.first != step.second && step.first != RomBit(target, i)) return false;
  }
  return true;
}

}  // namespace tmex
