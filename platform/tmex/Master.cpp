#include "tmex/Master.h"

#include "tmex/ResultCodes.h"

namespace tmex {

int16_t Master::TouchByte(uint8_t byte) {
  return TouchByteBySlots([this](bool bit) { return TouchBit(bit); }, byte);
}

int16_t Master::TouchBlock(std::span<uint8_t> bytes) {
  for (uint8_t& byte : bytes) {
    const int16_t read = TouchByte(byte);
    if (read < 0) return read;
    byte = static_cast<uint8_t>(read);
  }
  return static_cast<int16_t>(bytes.size());
}

int16_t Master::ResetAndTouchBlock(std::span<uint8_t> bytes) {
  const int16_t reset = Reset();
  if (reset != kPresence && reset != kAlarmingPresence) return reset;
  const int16_t touched = TouchBlock(bytes);
  return touched < 0 ? touched : reset;
}

int16_t Master::NotReady() const { return kErrAdapterTimeout; }

int16_t DroppableMaster::NotReady() const { return lastFailure_ < 0 ? lastFailure_ : kErrAdapterTimeout; }

int16_t DroppableMaster::Fail(int16_t code) {
  ready_ = false;
  lastFailure_ = code;
  Drop();
  return code;
}

int16_t Master::TouchTriplet(bool direction, Triplet& step) {
  const int16_t r = TripletBySlots([this](bool bit) { return TouchBit(bit); }, direction, step);
  return r < 0 ? r : kOk;
}

int16_t Master::DirectedSearch(const Rom& target) {
  if (const int16_t sent = TouchByte(kSearchRom); sent < 0) return sent;
  for (int i = 0; i < 64; ++i) {
    const bool wanted = RomBit(target, i);
    Triplet step;
    if (const int16_t r = TouchTriplet(wanted, step); r != kOk) return r;
    // Nobody left, or the devices still in the search all went the other way.
    if (step.Nobody() || step.taken != wanted) return 0;
  }
  return 1;
}

// The usual discrepancy walk: each pass follows the last pass's bits up to
// its last unexplored 0-branch, takes the 1-branch there, and 0 after it.
int16_t Master::SearchPass(const Rom& directions, Rom& taken, Rom& forks, uint8_t command) {
  const int16_t reset = Reset();
  if (reset != kPresence && reset != kAlarmingPresence) return reset;
  if (const int16_t sent = TouchByte(command); sent < 0) return sent;
  taken = forks = Rom{};
  for (int i = 0; i < 64; ++i) {
    Triplet step;
    if (const int16_t r = TouchTriplet(RomBit(directions, i), step); r != kOk) return r;
    const auto bit = static_cast<uint8_t>(1 << (i % 8));
    if (step.taken) taken[static_cast<std::size_t>(i / 8)] |= bit;
    if (step.Fork()) forks[static_cast<std::size_t>(i / 8)] |= bit;
  }
  return reset;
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
