/*
 * Turns line levels, slot by slot, into ROM selection and then bytes for the device. In a slot,
 * Drive gives the level for the present state, then Sample takes the resulting line and moves the
 * state on, so they must be called in that order, once each. After a reset the first byte picks
 * the ROM function in RomByte; selection ends in FunctionStart, and the device then chooses
 * between Receive, Send and Stream.
 */
#include "tmex/net/Slave.h"

#include "tmex/RomCommands.h"

namespace tmex::net {

bool Slave::OnReset(Nanos, Speed speed) {
  if (speed == Speed::kOverdrive && !overdrive_) return false;  // too short to be a reset at standard speed
  if (speed == Speed::kStandard) overdrive_ = false;
  overdriveForMatch_ = false;
  state_ = Rom_::Command;
  fn_ = Fn::Receive;
  rxByte_ = 0;
  rxBits_ = 0;
  tx_.clear();
  txBit_ = 0;
  return true;
}

void Slave::PoweredUp() {
  overdrive_ = false;
  overdriveForMatch_ = false;
  state_ = Rom_::Idle;
}

void Slave::Receive() {
  fn_ = Fn::Receive;
  rxByte_ = 0;
  rxBits_ = 0;
}

// With no bytes the line stays high and OnSent is never called.
void Slave::Send(const std::vector<uint8_t>& bytes) {
  fn_ = Fn::Send;
  tx_.assign(bytes.begin(), bytes.end());
  txBit_ = 0;
}

void Slave::Stream() { fn_ = Fn::Stream; }

bool Slave::Drive(Nanos now) {
  switch (state_) {
    case Rom_::Idle:
    case Rom_::Command:
    case Rom_::MatchRom:
      return true;
    case Rom_::ReadRom:
      // Least significant bit first: romIndex_ 10 is bit 2 of byte 1.
      return ((rom_[static_cast<std::size_t>(romIndex_ / 8)] >> (romIndex_ % 8)) & 1) != 0;
    case Rom_::Search:
      // When devices with different bits answer, both the bit and its complement read 0, which
      // tells the master of the branch. In the third slot the slave releases the line for the
      // master's direction bit.
      if (searchPhase_ == 0) return RomBit(rom_, romIndex_);
      if (searchPhase_ == 1) return !RomBit(rom_, romIndex_);
      return true;
    case Rom_::Function:
      if (fn_ == Fn::Send) return tx_.empty() || ((tx_.front() >> txBit_) & 1) != 0;
      if (fn_ == Fn::Stream) return StreamBit(now);
      return true;
  }
  return true;
}

void Slave::Sample(bool line, Nanos now) {
  switch (state_) {
    case Rom_::Idle:
      return;
    case Rom_::Command:
      rxByte_ = static_cast<uint8_t>(rxByte_ | (line ? 1 << rxBits_ : 0));
      if (++rxBits_ == 8) {
        const uint8_t byte = rxByte_;
        rxByte_ = 0;
        rxBits_ = 0;
        RomByte(byte, now);
      }
      return;
    case Rom_::ReadRom:
      // Read ROM does not select the device: after the last bit it waits for a reset.
      if (++romIndex_ == 64) state_ = Rom_::Idle;
      return;
    case Rom_::MatchRom:
      FollowRomBit(line, now);
      return;
    case Rom_::Search:
      if (searchPhase_ < 2) {
        ++searchPhase_;
        return;
      }
      searchPhase_ = 0;
      FollowRomBit(line, now);
      return;
    case Rom_::Function:
      if (fn_ == Fn::Receive) {
        rxByte_ = static_cast<uint8_t>(rxByte_ | (line ? 1 << rxBits_ : 0));
        if (++rxBits_ == 8) {
          const uint8_t byte = rxByte_;
          rxByte_ = 0;
          rxBits_ = 0;
          OnByte(byte, now);
        }
      } else if (fn_ == Fn::Send && !tx_.empty()) {
        if (++txBit_ == 8) {
          txBit_ = 0;
          tx_.pop_front();
          // Called after the last byte is popped, so a Send from inside OnSent fills an empty
          // queue and loses nothing.
          if (tx_.empty()) OnSent(now);
        }
      }
      return;
  }
}

// The master's bit of a Match ROM or a search's direction: a device whose
// own bit differs drops out; after the 64th it is selected.
void Slave::FollowRomBit(bool line, Nanos now) {
  if (line != RomBit(rom_, romIndex_)) {
    state_ = Rom_::Idle;
    // Only a device that went to overdrive for this match goes back; one already selected by an
    // ordinary Match ROM mismatch keeps its speed.
    if (overdriveForMatch_) overdrive_ = false;
    overdriveForMatch_ = false;
  } else if (++romIndex_ == 64) {
    overdriveForMatch_ = false;
    state_ = Rom_::Function;
    FunctionStart(now);
  }
}

void Slave::RomByte(uint8_t byte, Nanos now) {
  romIndex_ = 0;
  searchPhase_ = 0;
  switch (byte) {
    case kReadRom: state_ = Rom_::ReadRom; break;
    case kMatchRom: state_ = Rom_::MatchRom; break;
    case kSkipRom:
      state_ = Rom_::Function;
      FunctionStart(now);
      break;
    // At standard speed only: what follows is at overdrive.
    case kOverdriveSkipRom:
      if (!overdriveCapable_) return Ignore();
      // At() changes at once, so the very next slot has to come at overdrive speed to reach this
      // device.
      overdrive_ = true;
      state_ = Rom_::Function;
      FunctionStart(now);
      break;
    case kOverdriveMatchRom:
      if (!overdriveCapable_) return Ignore();
      overdrive_ = true;
      overdriveForMatch_ = true;
      state_ = Rom_::MatchRom;
      break;
    case kSearchRom: state_ = Rom_::Search; break;
    case kConditionalSearch: state_ = Alarmed(now) ? Rom_::Search : Rom_::Idle; break;
    default: state_ = Rom_::Idle; break;
  }
}

void Slave::Ignore() { state_ = Rom_::Idle; }

}  // namespace tmex::net
