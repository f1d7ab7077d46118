/*
 * Simulates a DS2450 four-channel A/D converter byte by byte, its registers held in one memory
 * array. FunctionStart makes the state machine wait for a command, OnByte takes in command,
 * address and data bytes, and OnSent decides what follows once a reply has gone out. A conversion
 * runs on no timer: it leaves a due time per channel, and Settle turns the due ones into results
 * when a later call brings the time. Code that looks at results or alarm flags therefore has to
 * settle first. The running CRC in crc_ links the steps of one command, so the order of its
 * updates matters.
 */
#include "tmex/net/Ds2450.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tmex/Crc.h"
#include "tmex/Ds2450Codes.h"

namespace tmex::net {
namespace {

using namespace tmex::ds2450;
using std::chrono::microseconds;

constexpr Nanos kPerBit = microseconds(80);
constexpr Nanos kConvertOverhead = microseconds(160);


// Low byte first, as it goes out on the wire: a CRC of 0x1234 inverts to 0xEDCB and is sent as CB,
// ED.
std::vector<uint8_t> Inverted(uint16_t crc) {
  const uint16_t inv = static_cast<uint16_t>(~crc);
  return {static_cast<uint8_t>(inv & 0xFF), static_cast<uint8_t>(inv >> 8)};
}

}  // namespace

// A pure function of time, so a late Settle can still ask for the voltage at the moment a
// conversion ended. Channel 2 is a ramp from 0 to 5 V every 40 s: at 10 s it gives 1.25 V.
double DemoSignal(int channel, Nanos now) {
  const double t = std::chrono::duration<double>(now).count();
  constexpr double tau = 2 * std::numbers::pi;
  switch (channel) {
    case 0: return 2.5 + 2.0 * std::sin(tau * t / 23.0);
    case 1: return 2.4 + 1.8 * std::sin(tau * t / 61.0 + 1.0);
    case 2: return 5.0 * std::fmod(t, 40.0) / 40.0;
    default: return 3.30 + 0.03 * std::sin(tau * t / 7.0);
  }
}

// Index 2 reads the demo signals 18 s ahead of index 0.
Ds2450::Signal ShiftedDemoSignal(int index) {
  const Nanos shift = std::chrono::seconds(9) * index;
  return [shift](int channel, Nanos now) { return DemoSignal(channel, now + shift); };
}

Ds2450::Ds2450(const Rom& rom, Signal signal)
    : Slave(rom), signal_(signal ? std::move(signal) : Signal(DemoSignal)) {
  PowerOn();
}

void Ds2450::PowerOn() {
  PoweredUp();
  memory_.fill(0);
  for (int ch = 0; ch < 4; ++ch) {
    memory_[ControlAddress(ch)] = 0x08;
    memory_[ControlAddress(ch) + 1] = 0x8C;
    // Thresholds at the two extremes cannot raise an alarm flag, since no top byte is below 0x00
    // or above 0xFF. Alarmed still answers true after power-on, because 0x8C above has POR set.
    memory_[kThresholds + 2 * static_cast<std::size_t>(ch)] = 0x00;
    memory_[kThresholds + 1 + 2 * static_cast<std::size_t>(ch)] = 0xFF;
  }
  // Factory calibration, read-only; the VCC byte starts at "bus powered".
  const uint8_t calibration[8] = {0x5A, 0x3C, 0x81, 0x17, 0x00, 0x9E, 0x42, 0xD1};
  for (std::size_t i = 0; i < 8; ++i) memory_[kCalibration + i] = calibration[i];
  memory_[kVccByte] = 0x00;
  pending_ = {};
  state_ = State::Idle;
}

void Ds2450::SetInput(int channel, double volts) {
  fixedInput_.at(static_cast<std::size_t>(channel)) = volts;
}

double Ds2450::Input(int channel, Nanos now) const {
  const auto& fixed = fixedInput_.at(static_cast<std::size_t>(channel));
  return fixed ? *fixed : signal_(channel, now);
}

// Four bits cannot hold 16, so a stored 0 stands for it.
int Ds2450::Bits(int channel) const {
  const int rc = memory_[ControlAddress(channel)] & 0x0F;
  return rc == 0 ? 16 : rc;
}

double Ds2450::FullScale(int channel) const {
  return (memory_[ControlAddress(channel) + 1] & kIR) ? 5.12 : 2.56;
}

// Channels convert one after another, so their times add up: all four at 8 bits take 160 + 4 * 8 *
// 80 = 2720 us.
Nanos Ds2450::ConversionTime(uint8_t mask) const {
  Nanos total = kConvertOverhead;
  for (int ch = 0; ch < 4; ++ch) {
    if (mask & (1 << ch)) total += kPerBit * Bits(ch);
  }
  return total;
}

// Results are left-aligned in 16 bits whatever the resolution. With 8 bits and a 2.56 V range,
// 1.28 V gives code 128, stored as 0x8000; at or above full scale the clamp holds the code at 255,
// stored as 0xFF00.
void Ds2450::StoreConversion(int channel, Nanos at) {
  const int bits = Bits(channel);
  const double steps = std::ldexp(1.0, bits);
  const double code = std::floor(Input(channel, at) / FullScale(channel) * steps);
  const auto value = static_cast<uint32_t>(std::clamp(code, 0.0, steps - 1));
  const auto result = static_cast<uint16_t>(value << (16 - bits));
  const std::size_t base = 2 * static_cast<std::size_t>(channel);
  memory_[base] = static_cast<uint8_t>(result & 0xFF);
  memory_[base + 1] = static_cast<uint8_t>(result >> 8);

  // Alarms compare the top 8 bits with the thresholds, when enabled.
  uint8_t& control = memory_[ControlAddress(channel) + 1];
  const uint8_t top = static_cast<uint8_t>(result >> 8);
  const uint8_t low = memory_[kThresholds + base];
  const uint8_t high = memory_[kThresholds + 1 + base];
  // Both comparisons are strict, so a top byte equal to its threshold clears the flag. With the
  // enable bit off, the flag keeps its earlier value.
  if (control & kAEL) control = static_cast<uint8_t>(top < low ? control | kAFL : control & ~kAFL);
  if (control & kAEH) control = static_cast<uint8_t>(top > high ? control | kAFH : control & ~kAFH);
}

// Each channel is sampled at its own due time, not at now, so the stored value does not depend on
// how late this runs. Resetting the due time keeps a second call from storing it again.
void Ds2450::Settle(Nanos now) {
  if (!pending_.active) return;
  for (int ch = 0; ch < 4; ++ch) {
    auto& due = pending_.due[static_cast<std::size_t>(ch)];
    if (due && *due <= now) {
      StoreConversion(ch, *due);
      due.reset();
    }
  }
  if (pending_.end <= now) pending_.active = false;
}

uint8_t Ds2450::Memory(std::size_t address, Nanos now) {
  Settle(now);
  return memory_.at(address);
}

uint16_t Ds2450::Result(int channel, Nanos now) {
  Settle(now);
  const std::size_t base = 2 * static_cast<std::size_t>(channel);
  return static_cast<uint16_t>(memory_[base] | (memory_[base + 1] << 8));
}

void Ds2450::SetResults(const std::array<uint8_t, 8>& page, Nanos now) {
  // Settling first keeps a conversion that is already due from overwriting the page later; one
  // still running will overwrite its channel when it ends.
  Settle(now);
  std::copy(page.begin(), page.end(), memory_.begin() + kResults);
}

bool Ds2450::Converting(Nanos now) {
  Settle(now);
  return pending_.active;
}

bool Ds2450::Alarmed(Nanos now) {
  Settle(now);
  for (int ch = 0; ch < 4; ++ch) {
    if (memory_[ControlAddress(ch) + 1] & (kPOR | kAFL | kAFH)) return true;
  }
  return false;
}

void Ds2450::WriteByte(std::size_t address, uint8_t value) {
  if (address >= kControl && address < kThresholds) {
    const bool first = (address % 2) == 0;
    if (first) {
      memory_[address] = value & 0xCF;  // bits 4 and 5 read 0
    } else {
      // The old value is needed for POR: writing 0x0C over 0x8C clears it, and writing 0x8C
      // afterwards still leaves 0x0C.
      const uint8_t old = memory_[address];
      // Bits 1 and 6 read 0; POR can only be cleared.
      memory_[address] = static_cast<uint8_t>((value & 0x3D) | (old & value & kPOR));
    }
  } else if (address >= kThresholds && address < kCalibration) {
    memory_[address] = value;
  } else if (address == kVccByte) {
    memory_[address] = value;
  }
  // Page 0 and the calibration bytes are read-only.
}

void Ds2450::FunctionStart(Nanos now) {
  Settle(now);
  state_ = State::Command;
  Receive();
}

// Sends from address_ to the end of its 8-byte page: from 0x0A that is six bytes, up to 0x0F. The
// first CRC also covers the command and address bytes.
void Ds2450::QueuePage() {
  std::vector<uint8_t> bytes;
  const bool page0 = address_ == 0;
  const uint16_t pageEnd = static_cast<uint16_t>((address_ | 0x07) + 1);
  for (; address_ < pageEnd; ++address_) {
    bytes.push_back(memory_[address_]);
    // Taken from memory, so a bit flipped below goes out with a CRC that does not match it.
    crc_ = Crc16(crc_, memory_[address_]);
  }
  // A byte hit on a long line: channel B's result, one bit flipped.
  if (page0 && ++pageReads_ == corruptAt_) bytes[3] ^= 0x04;
  const auto crc = Inverted(crc_);
  bytes.insert(bytes.end(), crc.begin(), crc.end());
  crc_ = 0;  // later pages' CRCs cover their data alone
  Send(bytes);
}

void Ds2450::OnByte(uint8_t byte, Nanos now) {
  Settle(now);
  if (const uint64_t every = noiseEvery_; every != 0 && ++heard_ % every == 0) {
    // Clears the lowest set bit, 0x0C becoming 0x08, while 0 stays 0. The CRC then covers the
    // altered byte, so the reply shows the master that it was misheard.
    byte = static_cast<uint8_t>(byte & (byte - 1));
  }
  switch (state_) {
    case State::Command:
      command_[0] = byte;
      crc_ = Crc16(0, byte);
      if (byte == kReadMemory) state_ = State::ReadAddress1;
      else if (byte == kWriteMemory) state_ = State::WriteAddress1;
      else if (byte == kConvert) state_ = State::ConvertMask;
      else {
        state_ = State::Idle;
        Stream();
      }
      return;
    case State::ReadAddress1:
    case State::WriteAddress1:
      address_ = byte;
      crc_ = Crc16(crc_, byte);
      state_ = state_ == State::ReadAddress1 ? State::ReadAddress2 : State::WriteAddress2;
      return;
    case State::ReadAddress2:
      address_ = static_cast<uint16_t>(address_ | (byte << 8));
      crc_ = Crc16(crc_, byte);
      state_ = State::ReadData;
      if (address_ < kMemorySize) QueuePage();
      else Stream();
      return;
    case State::WriteAddress2:
      address_ = static_cast<uint16_t>(address_ | (byte << 8));
      crc_ = Crc16(crc_, byte);
      state_ = address_ < kMemorySize ? State::WriteData : State::Idle;
      if (state_ == State::Idle) Stream();
      return;
    case State::WriteData: {
      crc_ = Crc16(crc_, byte);
      WriteByte(address_, byte);
      auto reply = Inverted(crc_);
      // Read back from memory after the write, so a read-only address or a masked bit shows up as
      // a difference from the byte sent.
      reply.push_back(memory_[address_]);
      state_ = State::WriteReply;
      Send(reply);
      return;
    }
    case State::ConvertMask:
      command_[1] = byte;
      crc_ = Crc16(crc_, byte);
      state_ = State::ConvertControl;
      return;
    case State::ConvertControl:
      command_[2] = byte;
      crc_ = Crc16(crc_, byte);
      state_ = State::ConvertReply;
      Send(Inverted(crc_));
      return;
    default:
      return;
  }
}

void Ds2450::OnSent(Nanos now) {
  switch (state_) {
    case State::ReadData:
      if (address_ < kMemorySize) QueuePage();
      else Stream();  // past the end: all ones
      return;
    case State::WriteReply:
      ++address_;
      if (address_ >= kMemorySize) {
        state_ = State::Idle;
        Stream();
        return;
      }
      crc_ = address_;  // the next byte's CRC starts from its address
      state_ = State::WriteData;
      Receive();
      return;
    case State::ConvertReply: {
      // The conversion starts once the CRC has gone out; presets first.
      const uint8_t mask = command_[1] & 0x0F;
      const uint8_t control = command_[2];
      // Replaces the old schedule: channels of an earlier conversion that are not yet due never
      // get their results.
      pending_ = {};
      Nanos at = now + kConvertOverhead;
      for (int ch = 0; ch < 4; ++ch) {
        if (!(mask & (1 << ch))) continue;
        // Two bits per channel, where 0 and 3 leave the old result in place. A control byte of
        // 0x09 presets channel 0 to zeros and channel 1 to ones.
        const int preset = (control >> (2 * ch)) & 0x03;
        const std::size_t base = 2 * static_cast<std::size_t>(ch);
        if (preset == 1) memory_[base] = memory_[base + 1] = 0x00;
        if (preset == 2) memory_[base] = memory_[base + 1] = 0xFF;
        at += kPerBit * Bits(ch);
        // With mask 0x05 at 8 bits, channel 0 is due 800 us after the CRC and channel 2 at 1440
        // us, which is also the end.
        pending_.due[static_cast<std::size_t>(ch)] = at;
      }
      pending_.active = mask != 0;
      pending_.end = at;
      state_ = State::Converting;
      Stream();
      return;
    }
    default:
      state_ = State::Idle;
      Stream();
      return;
  }
}

bool Ds2450::StreamBit(Nanos now) {
  if (state_ != State::Converting) return true;
  // Powered from VCC it answers read slots with 0 while busy; powered from
  // the bus it cannot signal and the line stays high.
  const bool vcc = (memory_[kVccByte] & kVccPowered) != 0;
  return !vcc || !Converting(now);
}

}  // namespace tmex::net
