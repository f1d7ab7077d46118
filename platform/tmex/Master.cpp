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

int16_t Master::StrongAccess(const Rom& target) {
  const int16_t reset = Reset();
  if (reset < 0) return reset;
  if (reset != kPresence && reset != kAlarmingPresence) return 0;
  return DirectedSearch(target);
}

}  // namespace tmex
