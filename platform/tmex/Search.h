#pragma once
// The search's routines, once for every master and emulated chip: by slots
// (the masters' fall-back, the emulators' chips), the triplet's result, and
// the walk from one search pass to the next. A slot is a callable
// int16_t(bool write) giving the bit read (0 or 1), or a negative failure;
// one that cannot fail may give a bool.

#include <cstdint>
#include <span>

#include "tmex/Rom.h"

namespace tmex {

// Eight slots, least significant bit first: the byte read back, or the
// failure.
template <typename Slot>
int16_t TouchByteBySlots(Slot&& slot, uint8_t byte) {
  int16_t read = 0;
  for (int i = 0; i < 8; ++i) {
    const int16_t bit = static_cast<int16_t>(slot(((byte >> i) & 1) != 0));
    if (bit < 0) return bit;
    read = static_cast<int16_t>(read | (bit << i));
  }
  return read;
}

// One step of Search ROM, a triplet: the bit and its complement read, then
// the direction written — the bit read where every device still in the
// search agrees, the one asked for where they differ (both read 0). Both
// read 1: nobody takes part any more, and 1 is written.
struct Triplet {
  bool first = false;   // the bit read
  bool second = false;  // its complement read
  bool taken = false;   // the direction written
  bool Fork() const { return !first && !second; }  // devices differ here
  bool Nobody() const { return first && second; }
};
// A triplet by three slots: 0, or the failure.
template <typename Slot>
int16_t TripletBySlots(Slot&& slot, bool direction, Triplet& step) {
  const int16_t bit = static_cast<int16_t>(slot(true));
  if (bit < 0) return bit;
  const int16_t complement = static_cast<int16_t>(slot(true));
  if (complement < 0) return complement;
  step.first = bit == 1;
  step.second = complement == 1;
  step.taken = step.first == step.second ? step.Nobody() || direction : step.first;
  const int16_t sent = static_cast<int16_t>(slot(step.taken));
  return sent < 0 ? sent : 0;
}

// The 64 steps of one pass after its command byte, steered by `directions`
// at the forks: `taken` the ROM followed, `forks` where devices differed.
// 1 when some device took part to the end, 0 when nobody did, or the failure.
template <typename Slot>
int16_t SearchPassBySlots(Slot&& slot, const Rom& directions, Rom& taken, Rom& forks) {
  taken = forks = Rom{};
  bool nobody = false;
  for (int i = 0; i < 64; ++i) {
    Triplet step;
    if (const int16_t r = TripletBySlots(slot, RomBit(directions, i), step); r < 0) return r;
    const auto bit = static_cast<uint8_t>(1 << (i % 8));
    if (step.taken) taken[static_cast<std::size_t>(i / 8)] |= bit;
    if (step.Fork()) forks[static_cast<std::size_t>(i / 8)] |= bit;
    nobody = nobody || step.Nobody();
  }
  return nobody ? 0 : 1;
}

// The directions of the pass after one that took `taken`: its bits up to
// its last fork where it took 0, 1 there, and 0 after it. False when that
// pass was the last branch.
bool NextBranch(const Rom& taken, const Rom& forks, Rom& directions);

// Whether the target took part in all 64 steps of a search steered along
// its bits, from each step's two bits read.
bool TargetSurvives(const Rom& target, std::span<const Triplet, 64> steps);

}  // namespace tmex
