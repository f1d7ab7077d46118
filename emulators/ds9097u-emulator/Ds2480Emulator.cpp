#include "Ds2480Emulator.h"

#include "tmex/Search.h"
#include "tmex/adapters/ds9097u/Ds2480Protocol.h"

namespace emulator {
namespace {

using namespace tmex::ds2480;

// The reset reply for a net's reset result (1 presence, 2 alarming, 3 short).
uint8_t ResetReply(int reset) {
  switch (reset) {
    case 1: return kResetReply | kRevisionDs2480B | kResetPresence;
    case 2: return kResetReply | kRevisionDs2480B | kResetAlarming;
    case 3: return kResetReply | kRevisionDs2480B | kResetShort;
    default: return kResetReply | kRevisionDs2480B | kResetNone;
  }
}

}  // namespace

void Ds2480Emulator::PowerUp() {
  adapterBaud_ = 9600;
  dataMode_ = escape_ = accelerator_ = false;
  timingByte_ = true;
  parameters_.fill(0);
}

void Ds2480Emulator::Receive(uint8_t byte, int hostBaud) {
  if (hostBaud != adapterBaud_) {
    if (hostBaud != 9600) return;
    PowerUp();  // the BREAK that brought the host back to 9600
  }
  if (lineLimit_ != 0 && hostBaud > lineLimit_) return;
  if (timingByte_) {
    timingByte_ = false;  // calibrates; not a command
    return;
  }
  if (!dataMode_) {
    Command(byte);
  } else if (escape_) {
    escape_ = false;
    if (byte == kCommandMode) {
      Data(byte);
    } else {
      dataMode_ = false;
      Command(byte);
    }
  } else if (byte == kCommandMode) {
    escape_ = true;
  } else {
    Data(byte);
  }
}

void Ds2480Emulator::Command(uint8_t byte) {
  if ((byte & 1) == 0) return;
  if (byte == kDataMode) {
    dataMode_ = true;
    return;
  }
  if (byte == kCommandMode) return;  // already in command mode
  if ((byte & 0x80) == 0) {
    const int parameter = (byte >> 4) & 7;
    if (parameter == 0) {
      Answer(static_cast<uint8_t>(parameters_[(byte >> 1) & 7] << 1));
      return;
    }
    const auto value = static_cast<uint8_t>((byte >> 1) & 7);
    parameters_[static_cast<std::size_t>(parameter)] = value;
    if (parameter == 7 && kRates[value & 3] != adapterBaud_) {
      // The reply goes out at the new rate while the host still listens at
      // the old one: it never arrives as a byte.
      adapterBaud_ = kRates[value & 3];
      return;
    }
    Answer(static_cast<uint8_t>(byte & 0xFE));
    return;
  }
  // A communication command sets the speed, for itself and the data after.
  speed_ = (byte & kSpeedMask) == kSpeedOverdrive ? tmex::net::Speed::kOverdrive : tmex::net::Speed::kStandard;
  switch ((byte >> 5) & 3) {
    case 0: {  // single bit
      const bool read = Wire().Slot(((byte >> 4) & 1) != 0, speed_);
      Answer(static_cast<uint8_t>((byte & 0xFC) | (read ? 3 : 0)));
      break;
    }
    case 1: accelerator_ = ((byte >> 4) & 1) != 0; break;
    case 2: Answer(ResetReply(Wire().Reset(speed_))); break;
    default: Answer(static_cast<uint8_t>(byte & 0xFC)); break;  // pulse
  }
}

void Ds2480Emulator::Data(uint8_t byte) {
  if (accelerator_) {
    Answer(SearchStep(byte));
    return;
  }
  Answer(static_cast<uint8_t>(tmex::TouchByteBySlots([this](bool bit) { return Wire().Slot(bit, speed_); }, byte)));
}

// Four search steps: for each, the host's chosen direction in the odd bit;
// the reply holds the discrepancy flag and the direction taken.
uint8_t Ds2480Emulator::SearchStep(uint8_t directions) {
  uint8_t reply = 0;
  for (int k = 0; k < 4; ++k) {
    tmex::Triplet step;
    tmex::TripletBySlots([this](bool bit) { return Wire().Slot(bit, speed_); }, ((directions >> (2 * k + 1)) & 1) != 0, step);
    // The discrepancy flag: both bits equal, nobody left included.
    const bool discrepancy = step.first == step.second;
    reply = static_cast<uint8_t>(reply | (discrepancy ? 1 << (2 * k) : 0) | (step.taken ? 1 << (2 * k + 1) : 0));
  }
  return reply;
}

}  // namespace emulator
