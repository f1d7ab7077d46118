#include "tmex/adapters/ds9097u/Ds2480Master.h"

#include <array>

#include "tmex/ResultCodes.h"
#include "tmex/adapters/ds9097u/Ds2480Protocol.h"

namespace tmex {
namespace {

using namespace ds2480;
using std::chrono::milliseconds;

// Slew rate 1.37 V/us, write-1 low time 10 us, sample offset 8 us, read the
// baud rate, one bit: the replies prove a DS2480B at 9600 baud. The bit's
// reply carries the bus level in its two low bits, and a device left in the
// middle of a read can drive that slot to 0: only its fixed bits count.
constexpr std::array<uint8_t, 5> kDetect = {0x17, 0x45, 0x5B, kReadBaud, kBitOne};
constexpr std::array<uint8_t, 5> kDetected = {0x16, 0x44, 0x5A, 0x00, 0x90};
constexpr std::array<uint8_t, 5> kDetectedMask = {0xFF, 0xFF, 0xFF, 0xFF, 0xFC};

uint8_t BaudCode(int baud) {
  for (std::size_t code = 0; code < kRates.size(); ++code) {
    if (kRates[code] == baud) return static_cast<uint8_t>(code);
  }
  return 0;
}

void AppendData(std::vector<uint8_t>& out, uint8_t byte) {
  out.push_back(byte);
  if (byte == kCommandMode) out.push_back(byte);
}

// Where ROM bit `i` sits in the accelerator's 16 bytes: four bits a byte,
// each the upper bit of a pair (the direction going out, the bit taken
// coming back).
std::size_t SearchByte(int i) { return static_cast<std::size_t>(i / 4); }
uint8_t SearchBit(int i) { return static_cast<uint8_t>(1 << (2 * (i % 4) + 1)); }

int16_t ResetResult(uint8_t reply) {
  if ((reply & kResetReplyMask) != kResetReply) return kErrAdapterGarbled;
  switch (reply & 0x03) {
    case kResetShort: return kShortCircuit;
    case kResetPresence: return kPresence;
    case kResetAlarming: return kAlarmingPresence;
    default: return kNoPresence;
  }
}

}  // namespace

Ds2480Master::Ds2480Master(std::string path, int fastest)
    : SerialMaster(std::move(path)), fastest_(fastest) {}

int16_t Ds2480Master::Ready() {
  if (ready_) return kOk;
  return OpenAndDetect(9600, [this] { return DetectAtFastest(); });
}

int16_t Ds2480Master::DetectAtFastest() {
  int16_t detected = Detect();
  if (detected == kOk && fastest_ != 9600 && !SwitchBaud()) {
    // The line will not hold the faster rate: a BREAK brings the adapter
    // back to 9600, where it stays.
    detected = line_.IsOpen() ? Detect() : kErrPortLost;
  }
  return detected;
}

int16_t Ds2480Master::Detect() {
  mode_ = Mode::kCommand;
  if (line_.SetBaud(9600) != kOk || line_.Break(milliseconds(2)) != kOk) return kErrPortLost;
  line_.Pause(milliseconds(2));
  // The timing byte calibrates the adapter; what it answers means nothing.
  const uint8_t timing = kReset;
  if (line_.Send({&timing, 1}) != kOk) return kErrPortLost;
  line_.Pause(milliseconds(4));
  std::array<uint8_t, kDetected.size()> reply{};
  line_.Discard();
  const int16_t result = DetectExchange(kDetect, reply);
  if (result == kErrAdapterTimeout) return kNoAdapter;  // nothing answers as one
  if (result != kOk) return result;
  for (std::size_t i = 0; i < reply.size(); ++i) {
    if ((reply[i] & kDetectedMask[i]) != kDetected[i]) return kErrAdapterGarbled;
  }
  return kOk;
}

bool Ds2480Master::SwitchBaud() {
  const int baud = fastest_;
  const uint8_t code = static_cast<uint8_t>(kWriteBaud | (BaudCode(baud) << 1));
  if (line_.Send({&code, 1}) != kOk) return false;
  // The reply comes at the new rate, so this side cannot read it; let it
  // pass before changing rate and read the rate back instead.
  line_.Pause(milliseconds(5));
  if (line_.SetBaud(baud) != kOk) return false;
  line_.Pause(milliseconds(2));
  const uint8_t query = kReadBaud;
  uint8_t reply = 0;
  if (line_.Exchange({&query, 1}, {&reply, 1}, milliseconds(50)) != kOk) return false;
  return reply == static_cast<uint8_t>(BaudCode(baud) << 1);
}

void Ds2480Master::EnterMode(std::vector<uint8_t>& out, Mode mode) {
  if (mode_ == mode) return;
  out.push_back(mode == Mode::kData ? kDataMode : kCommandMode);
  mode_ = mode;
}

int16_t Ds2480Master::SetSpeed(net::Speed speed) {
  speedBits_ = speed == net::Speed::kOverdrive ? kSpeedOverdrive : 0;
  return kOk;
}

int16_t Ds2480Master::Reset() {
  std::vector<uint8_t> out;
  EnterMode(out, Mode::kCommand);
  // The speed goes with the reset, and the data after it follow.
  out.push_back(static_cast<uint8_t>(kReset | speedBits_));
  uint8_t reply = 0;
  if (const int16_t r = Exchange(out, {&reply, 1}); r != kOk) return r;
  const int16_t result = ResetResult(reply);
  return result < 0 ? Fail(result) : result;
}

int16_t Ds2480Master::TouchBit(bool bit) {
  std::vector<uint8_t> out;
  EnterMode(out, Mode::kCommand);
  const uint8_t command = static_cast<uint8_t>((bit ? kBitOne : kBitZero) | speedBits_);
  out.push_back(command);
  uint8_t reply = 0;
  if (const int16_t r = Exchange(out, {&reply, 1}); r != kOk) return r;
  // The reply repeats the command with both low bits equal to the bit read.
  const bool shaped = (reply & 0xFC) == (command & 0xFC) && ((reply & 3) == 0 || (reply & 3) == 3);
  if (!shaped || (!bit && (reply & 1) != 0)) return Fail(kErrAdapterGarbled);
  return static_cast<int16_t>(reply & 1);
}

int16_t Ds2480Master::TouchByte(uint8_t byte) {
  std::vector<uint8_t> out;
  EnterMode(out, Mode::kData);
  AppendData(out, byte);
  uint8_t reply = 0;
  if (const int16_t r = Exchange(out, {&reply, 1}); r != kOk) return r;
  if (!EchoPossible(byte, reply)) return Fail(kErrAdapterGarbled);
  return reply;
}

int16_t Ds2480Master::TouchBlock(std::span<uint8_t> bytes) {
  std::vector<uint8_t> out;
  EnterMode(out, Mode::kData);
  for (uint8_t byte : bytes) AppendData(out, byte);
  std::vector<uint8_t> reply(bytes.size());
  if (const int16_t r = Exchange(out, reply); r != kOk) return r;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!EchoPossible(bytes[i], reply[i])) return Fail(kErrAdapterGarbled);
    bytes[i] = reply[i];
  }
  return static_cast<int16_t>(bytes.size());
}

// Search ROM, then the accelerator through 16 data bytes that carry the
// target's bits as the chosen directions, all in one write.
void Ds2480Master::AppendSearch(std::vector<uint8_t>& out, const Rom& target, uint8_t command) {
  EnterMode(out, Mode::kData);
  AppendData(out, command);
  EnterMode(out, Mode::kCommand);
  out.push_back(kAcceleratorOn);
  EnterMode(out, Mode::kData);
  std::array<uint8_t, 16> directions{};
  for (int i = 0; i < 64; ++i) {
    if (RomBit(target, i)) directions[SearchByte(i)] |= SearchBit(i);
  }
  for (uint8_t byte : directions) AppendData(out, byte);
  EnterMode(out, Mode::kCommand);
  out.push_back(kAcceleratorOff);
}

// The reset and the directed search in one round trip: the target is
// selected when the pass steered by its bits took every one of them.
int16_t Ds2480Master::StrongAccess(const Rom& target) {
  Rom taken{}, forks{};
  const int16_t reset = SearchPass(target, taken, forks);
  if (reset < 0) return reset;
  if (reset != kPresence && reset != kAlarmingPresence) return 0;
  return taken == target ? 1 : 0;
}

// A reset and a whole search pass through the accelerator in one round trip.
int16_t Ds2480Master::SearchPass(const Rom& directions, Rom& taken, Rom& forks, uint8_t command) {
  std::vector<uint8_t> out;
  EnterMode(out, Mode::kCommand);
  out.push_back(kReset);
  AppendSearch(out, directions, command);
  std::array<uint8_t, 18> reply{};
  if (const int16_t r = Exchange(out, reply); r != kOk) return r;
  const int16_t reset = ResetResult(reply[0]);
  if (reset < 0) return Fail(reset);
  if (reset != kPresence && reset != kAlarmingPresence) return reset;
  if (reply[1] != command) return Fail(kErrAdapterGarbled);
  taken = forks = Rom{};
  for (int i = 0; i < 64; ++i) {
    const uint8_t pair = reply[2 + SearchByte(i)];
    const auto bit = static_cast<uint8_t>(1 << (i % 8));
    if ((pair & SearchBit(i)) != 0) taken[static_cast<std::size_t>(i / 8)] |= bit;
    if ((pair & (SearchBit(i) >> 1)) != 0) forks[static_cast<std::size_t>(i / 8)] |= bit;
  }
  return reset;
}

}  // namespace tmex
