#include "Ds2490.h"

#include <algorithm>

#include "tmex/ResultCodes.h"
#include "tmex/Rom.h"
#include "tmex/Search.h"

namespace emulator {

using namespace ds2490;

Ds2490::Ds2490(std::shared_ptr<tmex::net::Net> net) : net_(std::move(net)) { Reset(); }

void Ds2490::Reset() {
  toWire_.clear();
  fromWire_.clear();
  results_.clear();
  std::fill(std::begin(modes_), std::end(modes_), 0);
  enables_ = 0;
  lastComm_ = 0;
}

bool Ds2490::Control(uint8_t request, uint16_t value, uint16_t index) {
  switch (request) {
    case kControlCmd:
      switch (value) {
        case kCtlResetDevice: Reset(); return true;
        case kCtlFlushRcv: fromWire_.clear(); return true;
        case kCtlFlushXmt: toWire_.clear(); return true;
        case kCtlStartExe: case kCtlResumeExe: case kCtlHaltIdle: case kCtlHaltDone:
        case kCtlFlushComm: case kCtlGetComm:
          return true;
        default: return false;
      }
    case kModeCmd:
      if (value > kModSampleOffset) return false;
      if (value == kModPulseEnable) enables_ = static_cast<uint8_t>(index & 0x03);
      if (value == kModSpeedChangeEnable) enables_ = static_cast<uint8_t>((enables_ & 0x03) | (index ? 0x04 : 0));
      modes_[value] = static_cast<uint8_t>(index);
      return true;
    case kCommCmd: {
      // The request is taken at once, as the chip takes it; the chip stays
      // busy for the command's 1-Wire time, and shows it in its status.
      std::lock_guard lock(net_->Mutex());
      const bool known = Comm(value, index);
      busyUntil_ = std::chrono::steady_clock::now() + net_->Clock().Ahead();
      return known;
    }
    default:
      return false;
  }
}

void Ds2490::BulkOut(const uint8_t* data, std::size_t length) { toWire_.insert(toWire_.end(), data, data + length); }

bool Ds2490::Busy() const { return std::chrono::steady_clock::now() < busyUntil_; }

std::vector<uint8_t> Ds2490::BulkIn(std::size_t length) {
  const std::size_t n = Busy() ? 0 : std::min(length, fromWire_.size());
  std::vector<uint8_t> out(fromWire_.begin(), fromWire_.begin() + static_cast<long>(n));
  fromWire_.erase(fromWire_.begin(), fromWire_.begin() + static_cast<long>(n));
  return out;
}

std::vector<uint8_t> Ds2490::Interrupt(std::size_t length) {
  const bool busy = Busy();
  const std::size_t room = length > kStatusSize ? length - kStatusSize : 0;
  const std::size_t n = busy ? 0 : std::min(room, results_.size());
  std::vector<uint8_t> packet(kStatusSize + n, 0);
  packet[0] = enables_;
  packet[1] = modes_[kModSpeed];
  packet[2] = modes_[kModStrongPullUp];
  packet[3] = modes_[kModProgPulse];
  packet[4] = modes_[kModSlewRate];
  packet[5] = modes_[kModWrite1Low];
  packet[6] = modes_[kModSampleOffset];
  packet[8] = busy ? kStExternalPower : kStIdle | kStExternalPower;
  packet[9] = static_cast<uint8_t>(lastComm_ & 0xFF);
  packet[10] = static_cast<uint8_t>(lastComm_ >> 8);
  packet[11] = busy ? 1 : 0;  // the command still on the wire
  packet[12] = static_cast<uint8_t>(std::min<std::size_t>(toWire_.size(), 255));
  packet[13] = busy ? 0 : static_cast<uint8_t>(std::min<std::size_t>(fromWire_.size(), 255));
  std::copy_n(results_.begin(), n, packet.begin() + kStatusSize);
  results_.erase(results_.begin(), results_.begin() + static_cast<long>(n));
  return packet;
}

// A result byte is reported when something went wrong or a search came to
// its end (OWFS relies on that, without NTF), or always with NTF.
void Ds2490::Result(uint8_t bits, uint16_t value) {
  constexpr uint8_t kErrors = kResNoPresence | kResShort | kResAlarmingPresence | kResVpp | kResCompare | kResCrc |
                              kResEndOfSearch;
  if ((bits & kErrors) != 0 || (value & kFlagNtf) != 0) results_.push_back(bits);
}

tmex::net::Speed Ds2490::Speed() const {
  return modes_[kModSpeed] == 2 ? tmex::net::Speed::kOverdrive : tmex::net::Speed::kStandard;
}

uint8_t Ds2490::NetReset() {
  switch (net_->Reset(Speed())) {
    case tmex::kNoPresence: return kResNoPresence;
    case tmex::kShortCircuit: return kResShort;
    case tmex::kAlarmingPresence: return kResAlarmingPresence;
    default: return 0;
  }
}

bool Ds2490::Slot(bool bit) { return net_->Slot(bit, Speed()); }

uint8_t Ds2490::TouchByte(uint8_t byte) {
  return static_cast<uint8_t>(tmex::TouchByteBySlots([this](bool bit) { return Slot(bit); }, byte));
}

bool Ds2490::Comm(uint16_t value, uint16_t index) {
  lastComm_ = value;
  switch (value & kCommandMask) {
    case kCommReset:
      Result(NetReset(), value);
      return true;
    case kCommBitIo: {
      const bool read = Slot((value & kFlagSpecific) != 0);
      if ((value & kFlagIcp) == 0) fromWire_.push_back(read ? 1 : 0);
      Result(0, value);
      return true;
    }
    case kCommByteIo:
      fromWire_.push_back(TouchByte(static_cast<uint8_t>(index & 0xFF)));
      Result(0, value);
      return true;
    case kCommBlockIo: {
      uint8_t bits = (value & kFlagRst) ? NetReset() : 0;
      for (uint16_t i = 0; i < index && !toWire_.empty(); ++i) {
        const uint8_t out = toWire_.front();
        toWire_.pop_front();
        fromWire_.push_back(TouchByte(out));
      }
      Result(bits, value);
      return true;
    }
    case kCommMatchAccess: {
      uint8_t bits = (value & kFlagRst) ? NetReset() : 0;
      if ((bits & (kResNoPresence | kResShort)) == 0) {
        TouchByte(static_cast<uint8_t>(index & 0xFF));
        for (int i = 0; i < 8 && !toWire_.empty(); ++i) {
          TouchByte(toWire_.front());
          toWire_.pop_front();
        }
      }
      Result(bits, value);
      return true;
    }
    case kCommSearchAccess:
      Search(value, index);
      return true;
    case kCommPulse: case kCommSetDuration: case kCommReadStraight:
      Result(0, value);
      return true;
    default:
      results_.push_back(kResCompare);  // not a command this chip knows
      return false;
  }
}

// Search access: the 8 bytes in EP2 give the direction to take at each
// discrepancy. With the search-mode flag the chip goes on through the
// branches for up to the given number of devices (0: all); each ROM found
// goes to EP3, and with the discrepancy flag the discrepancies of the last
// pass after them unless the search is at its end. The device of the last
// pass is left selected.
void Ds2490::Search(uint16_t value, uint16_t index) {
  const uint8_t command = static_cast<uint8_t>(index & 0xFF);  // F0h or ECh
  const unsigned wanted = index >> 8;
  const bool many = (value & kFlagSpecific) != 0;
  const bool discrepancies = (value & kFlagSpecific2) != 0;
  tmex::Rom start{};
  for (std::size_t i = 0; i < 8 && !toWire_.empty(); ++i) {
    start[i] = toWire_.front();
    toWire_.pop_front();
  }
  unsigned found = 0;
  for (;;) {
    // Without RST the host has reset the net itself; every later pass needs
    // a reset of its own.
    const uint8_t reset = (found > 0 || (value & kFlagRst) != 0) ? NetReset() : 0;
    if (reset & (kResNoPresence | kResShort)) {
      Result(reset, value);
      return;
    }
    TouchByte(command);
    tmex::Rom rom{}, forks{};
    if (tmex::SearchPassBySlots([this](bool bit) { return Slot(bit); }, start, rom, forks) == 0) {
      Result(kResNoPresence, value);  // nobody took part to the end
      return;
    }
    fromWire_.insert(fromWire_.end(), rom.begin(), rom.end());
    ++found;
    tmex::Rom next{};
    const bool done = !tmex::NextBranch(rom, forks, next);
    if (!many || done || (wanted != 0 && found >= wanted)) {
      // The discrepancies let the host go on; after the last device there
      // is nothing to go on with (OWFS takes their absence as the end).
      if (discrepancies && !done) fromWire_.insert(fromWire_.end(), forks.begin(), forks.end());
      Result(done ? kResEndOfSearch : 0, value);
      return;
    }
    start = next;
  }
}

}  // namespace emulator
