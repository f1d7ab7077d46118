#include "tmex/Master.h"

#include <array>

#include "tmex/ResultCodes.h"

namespace tmex {

int16_t Master::TouchByte(uint8_t byte) {
  int16_t result = 0;
  for (int i = 0; i < 8; ++i) {
    const int16_t bit = TouchBit(((byte >> i) & 1) != 0);
    if (bit < 0) return bit;
    result = static_cast<int16_t>(result | (bit << i));
  }
  return result;
}

bool TargetSurvives(const Rom& target, std::span<const SearchStep, 64> steps) {
  for (int i = 0; i < 64; ++i) {
    const SearchStep step = steps[static_cast<std::size_t>(i)];
    if (step.bit && step.complement) return false;              // nobody left
    if (step.bit != step.complement && step.bit != RomBit(target, i)) return false;
  }
  return true;
}

int16_t Master::DirectedSearch(const Rom& target) {
  const int16_t sent = TouchByte(0xF0);
  if (sent < 0) return sent;
  std::array<SearchStep, 64> steps{};
  for (int i = 0; i < 64; ++i) {
    const int16_t bit = TouchBit(true);
    if (bit < 0) return bit;
    const int16_t complement = TouchBit(true);
    if (complement < 0) return complement;
    steps[static_cast<std::size_t>(i)] = {bit == 1, complement == 1};
    if (bit == 1 && complement == 1) return 0;
    const int16_t direction = TouchBit(RomBit(target, i));
    if (direction < 0) return direction;
  }
  return TargetSurvives(target, steps) ? 1 : 0;
}

// The usual discrepancy walk: each pass follows the last pass's bits up to
// its last unexplored 0-branch, takes the 1-branch there, and 0 after it.
int16_t Master::SearchAll(std::vector<Rom>& found, std::size_t limit) {
  found.clear();
  Rom last{};
  int lastZeroBranch = -1;
  do {
    const int16_t reset = Reset();
    if (reset < 0 || reset == kShortCircuit) return reset;
    if (reset == kNoPresence) return found.empty() ? kNoPresence : kErrAdapterGarbled;
    if (const int16_t sent = TouchByte(0xF0); sent < 0) return sent;
    Rom rom{};
    int zeroBranch = -1;
    for (int i = 0; i < 64; ++i) {
      const int16_t bit = TouchBit(true);
      if (bit < 0) return bit;
      const int16_t complement = TouchBit(true);
      if (complement < 0) return complement;
      bool direction = bit == 1;
      if (bit == 1 && complement == 1) {
        // Nobody left: a device went away during the search.
        return found.empty() ? kNoPresence : kOk;
      }
      if (bit == 0 && complement == 0) {  // devices on both branches
        direction = i < lastZeroBranch ? RomBit(last, i) : i == lastZeroBranch;
        if (!direction) zeroBranch = i;
      }
      if (const int16_t sent = TouchBit(direction); sent < 0) return sent;
      if (direction) rom[static_cast<std::size_t>(i / 8)] |= static_cast<uint8_t>(1 << (i % 8));
    }
    found.push_back(rom);
    last = rom;
    lastZeroBranch = zeroBranch;
  } while (lastZeroBranch >= 0 && found.size() < limit);
  return kOk;
}

int16_t Master::StrongAccess(const Rom& target) {
  const int16_t reset = Reset();
  if (reset < 0) return reset;
  if (reset != kPresence && reset != kAlarmingPresence) return 0;
  return DirectedSearch(target);
}

}  // namespace tmex
