#include "tmex/adapters/ds9097e/PassiveMaster.h"

#include <array>
#include <vector>

#include "tmex/ResultCodes.h"

namespace tmex {
namespace {

constexpr int kResetBaud = 9600;
constexpr int kSlotBaud = 115200;
constexpr uint8_t kResetPulse = 0xF0;  // low for 520 us at 9600 baud
constexpr uint8_t kSlotOne = 0xFF;     // a write-1 or read slot
constexpr uint8_t kSlotZero = 0x00;    // a write-0 slot

constexpr auto kCharge = std::chrono::milliseconds(5);  // the adapter charges from DTR and RTS

void AppendByte(std::vector<uint8_t>& out, uint8_t byte) {
  for (int i = 0; i < 8; ++i) out.push_back(((byte >> i) & 1) != 0 ? kSlotOne : kSlotZero);
}

int16_t ByteFrom(std::span<const uint8_t> echoes) {
  int16_t byte = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    if (echoes[i] == kSlotOne) byte = static_cast<int16_t>(byte | (1 << i));
  }
  return byte;
}

}  // namespace

int16_t PassiveMaster::Ready() {
  if (ready_) return kOk;
  // A passive adapter echoes a reset whatever is on the line; a port with
  // nothing on it stays silent.
  return OpenAndDetect(kSlotBaud, [this] {
    line_.Pause(kCharge);
    const int16_t reset = ResetPulse(true);
    if (reset == kErrAdapterTimeout) return kNoAdapter;
    return reset < 0 ? reset : kOk;  // a garbled echo is tried again on a fresh port
  });
}

int16_t PassiveMaster::Reset() {
  return ResetPulse(false);
}

int16_t PassiveMaster::ResetPulse(bool probing) {
  auto fail = [&](int16_t code) { return probing ? code : Fail(code); };
  if (line_.SetBaud(kResetBaud) != kOk) return fail(kErrPortLost);
  uint8_t echo = 0;
  const int16_t sent = probing ? DetectExchange({&kResetPulse, 1}, {&echo, 1})
                               : Exchange({&kResetPulse, 1}, {&echo, 1});
  if (sent != kOk) return sent;
  if (line_.SetBaud(kSlotBaud) != kOk) return fail(kErrPortLost);
  if (echo == kResetPulse) return kNoPresence;
  if (echo == 0x00) return kShortCircuit;
  // The pulse itself holds the four low bits at 0; a presence pulse can only
  // pull later bits low.
  if ((echo & 0x0F) != 0) return fail(kErrAdapterGarbled);
  return kPresence;
}

int16_t PassiveMaster::Slots(std::span<const uint8_t> out, std::span<uint8_t> in) {
  if (const int16_t r = Exchange(out, in); r != kOk) return r;
  for (std::size_t i = 0; i < out.size(); ++i) {
    // A write-0 slot holds the line low throughout; nothing reads it high.
    if (out[i] == kSlotZero && in[i] != kSlotZero) return Fail(kErrAdapterGarbled);
  }
  return kOk;
}

int16_t PassiveMaster::TouchBit(bool bit) {
  const uint8_t slot = bit ? kSlotOne : kSlotZero;
  uint8_t echo = 0;
  if (const int16_t r = Slots({&slot, 1}, {&echo, 1}); r != kOk) return r;
  return echo == kSlotOne ? 1 : 0;
}

int16_t PassiveMaster::TouchByte(uint8_t byte) {
  std::vector<uint8_t> out;
  AppendByte(out, byte);
  std::array<uint8_t, 8> echoes{};
  if (const int16_t r = Slots(out, echoes); r != kOk) return r;
  return ByteFrom(echoes);
}

// The directions are the target's own bits, known before the search starts,
// so the command and all 64 (bit, complement, direction) triplets go out as
// one block.
int16_t PassiveMaster::DirectedSearch(const Rom& target) {
  std::vector<uint8_t> out;
  AppendByte(out, kSearchRom);
  for (int i = 0; i < 64; ++i) {
    out.push_back(kSlotOne);
    out.push_back(kSlotOne);
    out.push_back(RomBit(target, i) ? kSlotOne : kSlotZero);
  }
  std::vector<uint8_t> echoes(out.size());
  if (const int16_t r = Slots(out, echoes); r != kOk) return r;
  std::array<Triplet, 64> steps{};
  for (std::size_t i = 0; i < 64; ++i) {
    steps[i].first = echoes[8 + 3 * i] == kSlotOne;
    steps[i].second = echoes[8 + 3 * i + 1] == kSlotOne;
  }
  return TargetSurvives(target, steps) ? 1 : 0;
}

}  // namespace tmex
