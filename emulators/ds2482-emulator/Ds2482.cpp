#include "Ds2482.h"

#include <algorithm>
#include <mutex>

#include "tmex/ResultCodes.h"
#include "tmex/Search.h"

namespace emulator {

using namespace tmex::ds2482;

Ds2482::Ds2482(std::vector<std::shared_ptr<tmex::net::Net>> nets) : nets_(std::move(nets)) { DeviceReset(); }

void Ds2482::DeviceReset() {
  channel_ = 0;
  pointer_ = kStatusRegister;
  status_ = kDeviceWasReset;
  config_ = 0;
  data_ = 0;
  busyUntil_ = {};
}

bool Ds2482::Busy() const { return stuck_ || std::chrono::steady_clock::now() < busyUntil_; }

uint8_t Ds2482::Status() const {
  const bool shorted = nets_[static_cast<std::size_t>(channel_)]->Shorted();
  return static_cast<uint8_t>((status_ & ~(kBusy | kLineLevel)) | (Busy() ? kBusy : 0) | (shorted ? 0 : kLineLevel));
}

std::size_t Ds2482::Write(std::span<const uint8_t> bytes) {
  if (bytes.empty()) return 0;
  const uint8_t command = bytes[0];
  const bool eight = nets_.size() > 1;
  auto parameter = [&](auto&& valid) -> bool { return bytes.size() >= 2 && valid(bytes[1]); };
  // How many bytes the command takes; a longer write is refused after them.
  std::size_t taken = 0;
  switch (command) {
    case kDeviceReset:
      DeviceReset();
      taken = 1;
      break;
    case kSetReadPointer:
      if (!parameter([&](uint8_t p) {
            return p == kStatusRegister || p == kDataRegister || p == kConfigRegister || (eight && p == kChannelRegister);
          })) {
        return 1;
      }
      pointer_ = bytes[1];
      taken = 2;
      break;
    case kWriteConfig:
      if (!parameter([](uint8_t c) { return ConfigByte(c & 0x0F) == c; })) return 1;
      config_ = bytes[1] & 0x0F;
      status_ &= static_cast<uint8_t>(~kDeviceWasReset);
      pointer_ = kConfigRegister;
      taken = 2;
      break;
    case kChannelSelect: {
      if (!eight) return 0;  // the -100 has no such command
      const auto code = std::find(kChannelCodes.begin(), kChannelCodes.end(), bytes.size() >= 2 ? bytes[1] : 0);
      if (bytes.size() < 2 || code == kChannelCodes.end() || Busy()) return 1;
      channel_ = static_cast<int>(code - kChannelCodes.begin());
      pointer_ = kChannelRegister;
      taken = 2;
      break;
    }
    case kOneWireReset: case kReadByte:
      if (Busy()) return 0;
      OneWire(command, 0);
      taken = 1;
      break;
    case kSingleBit: case kWriteByte: case kTriplet:
      if (Busy()) return 0;
      if (bytes.size() < 2) return 1;  // nothing runs without its parameter
      OneWire(command, bytes[1]);
      taken = 2;
      break;
    default:
      return 0;
  }
  return std::min(taken, bytes.size());
}

void Ds2482::OneWire(uint8_t command, uint8_t parameter) {
  tmex::net::Net& net = Selected();
  std::lock_guard lock(net.Mutex());
  pointer_ = kStatusRegister;
  const uint8_t keep = status_ & kDeviceWasReset;
  // 1WS: every reset and slot at overdrive timing.
  const tmex::net::Speed speed =
      (config_ & kOverdriveSpeed) != 0 ? tmex::net::Speed::kOverdrive : tmex::net::Speed::kStandard;
  switch (command) {
    case kOneWireReset: {
      const int reset = net.Reset(speed);
      status_ = static_cast<uint8_t>(keep | (reset == tmex::kShortCircuit ? kShort : 0) |
                                     (reset == tmex::kPresence || reset == tmex::kAlarmingPresence ? kPresencePulse : 0));
      break;
    }
    case kSingleBit:
      status_ = static_cast<uint8_t>(keep | (net.Slot((parameter & 0x80) != 0, speed) ? kSingleBitResult : 0));
      break;
    case kWriteByte: case kReadByte:
      // Either way the line is sampled in each slot and the byte it gave
      // left in the read data register (OWFS reads it back after a write).
      data_ = static_cast<uint8_t>(tmex::TouchByteBySlots([&net, speed](bool bit) { return net.Slot(bit, speed); },
                                                          command == kReadByte ? 0xFF : parameter));
      status_ = keep;
      break;
    case kTriplet: {
      const bool first = net.Slot(true, speed), second = net.Slot(true, speed);
      // Where the devices agree the chip follows them; where they differ it
      // takes the direction asked for; with nobody there it writes 1.
      const bool direction = first != second ? first : (first || (parameter & 0x80) != 0);
      net.Slot(direction, speed);
      status_ = static_cast<uint8_t>(keep | (first ? kSingleBitResult : 0) | (second ? kTripletSecondBit : 0) |
                                     (direction ? kBranchDirection : 0));
      break;
    }
    default:
      break;
  }
  busyUntil_ = std::chrono::steady_clock::now() + net.Clock().Ahead();
}

std::vector<uint8_t> Ds2482::Read(std::size_t length) {
  std::vector<uint8_t> out;
  for (std::size_t i = 0; i < length; ++i) {
    switch (pointer_) {
      case kDataRegister: out.push_back(data_); break;
      case kConfigRegister: out.push_back(config_); break;
      case kChannelRegister: out.push_back(kChannelReadBack[static_cast<std::size_t>(channel_)]); break;
      default: out.push_back(Status()); break;  // read on and on, it follows the 1-Wire
    }
  }
  return out;
}

}  // namespace emulator
