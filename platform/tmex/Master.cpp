#include "tmex/Master.h"

#include <array>

#include "tmex/ResultCodes.h"
#include "tmex/Search.h"

namespace tmex {

int16_t Master::TouchByte(uint8_t byte) {
  return TouchByteBySlots([this](bool bit) { return TouchBit(bit); }, byte);
}

int16_t Master::NotReady() const { return kErrAdapterTimeout; }

int16_t DroppableMaster::NotReady() const { return lastFailure_ < 0 ? lastFailure_ : kErrAdapterTimeout; }

int16_t DroppableMaster::Fail(int16_t code) {
  ready_ = false;
  lastFailure_ = code;
  Drop();
  return code;
}

bool NextBranch(const Rom& taken, const Rom& forks, Rom& directions) {
  int fork = -1;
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
int16_t Master::SearchPass(const Rom& directions, Rom& taken, Rom& forks, uint8_t command) {
  const int16_t reset = Reset();
  if (reset != kPresence && reset != kAlarmingPresence) return reset;
  if (const int16_t sent = TouchByte(command); sent < 0) return sent;
  const int16_t pass = SearchPassBySlots([this](bool bit) { return TouchBit(bit); }, directions, taken, forks);
  return pass < 0 ? pass : reset;
}

int16_t Master::SearchAll(std::vector<Rom>& found, std::size_t limit, uint8_t command) {
  found.clear();
  Rom directions{};  // the first pass takes the 0 branch at every fork
  for (;;) {
    Rom rom{}, forks{};
    const int16_t reset = SearchPass(directions, rom, forks, command);
    if (reset < 0 || reset == kShortCircuit) return reset;
    if (reset == kNoPresence) return found.empty() ? kNoPresence : kErrAdapterGarbled;
    // All ones: nobody took part to the end (a device went away meanwhile).
    if (rom == Rom{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) return found.empty() ? kNoPresence : kOk;
    found.push_back(rom);
    if (found.size() >= limit || !NextBranch(rom, forks, directions)) return kOk;
  }
}

int16_t Master::StrongAccess(const Rom& target) {
  const int16_t reset = Reset();
  if (reset < 0) return reset;
  if (reset != kPresence && reset != kAlarmingPresence) return 0;
  return DirectedSearch(target);
}

}  // namespace tmex
