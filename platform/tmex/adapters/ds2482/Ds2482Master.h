#pragma once
// Adapter type 7: a DS2482-100 or -800 I2C bridge on /dev/i2c-<port digit>,
// through Linux's i2c-dev (plain I2C transfers, or a bus's SMBus byte calls
// where it has only those).
//
// The bridge is the first of the addresses 18h-1Fh that answers as one (a
// device reset, then its status and a configuration written read back as
// the chip gives them); an address a kernel driver holds is never taken
// (one the ds2482 driver holds is said as such). Each primitive is one command written and the status read until the 1-Wire is
// no longer busy, with a deadline of the chip's worst case and a margin; a
// search step is the chip's triplet. On a -800 the strong access finds the
// converter on whichever channel it is and keeps that channel. Any failure
// drops the bridge, and the next Ready() looks for it afresh.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

#include "tmex/Master.h"

namespace tmex {

class Ds2482Master final : public DroppableMaster {
 public:
  explicit Ds2482Master(std::string device) : device_(std::move(device)) {}
  ~Ds2482Master() override;
  Ds2482Master(const Ds2482Master&) = delete;
  Ds2482Master& operator=(const Ds2482Master&) = delete;

  int16_t Ready() override;
  int16_t Reset() override;
  int16_t TouchBit(bool bit) override;
  int16_t TouchByte(uint8_t byte) override;
  int16_t SetSpeed(net::Speed speed) override;
  int16_t TouchTriplet(bool direction, Triplet& step) override;
  int16_t StrongAccess(const Rom& target) override;
  int16_t SearchChannels(std::vector<Rom>& found, std::vector<int>& channels) override;
  // I2C transfers (one I2C_RDWR each) and their data bytes.
  Traffic Exchanged() const override { return traffic_; }

  // What Ready() found: the bridge's address and channels (1 or 8), and
  // the channel in use.
  uint8_t Address() const { return address_; }
  int Channels() const { return channels_; }
  int Channel() const { return channel_; }

 private:
  void Drop() override;
  // One I2C_RDWR: `out` written (if any), then `in` read (if any), with a
  // repeated start. 0, or the errno.
  int Transfer(std::span<const uint8_t> out, std::span<uint8_t> in);
  int SmbusTransfer(std::span<const uint8_t> out, std::span<uint8_t> in);
  int16_t FromErrno(int error);
  // Resets the chip at `address`, checks it answers as a DS2482 and sets it
  // up: kOk, kNoAdapter when it does not answer as one, or kErrPortLost.
  int16_t TryAddress(uint8_t address);
  // One channel or eight; on a -800 the converter's channel selected
  // again, or before it is known the first channel where devices answer.
  int16_t FindChannels();
  int16_t SelectChannel(int channel);
  // A 1-Wire command and its status once the 1-Wire is done with it.
  int16_t OneWire(std::span<const uint8_t> command, std::chrono::microseconds worst, uint8_t& status);
  // A reset's and a slot's time at the speed set.
  std::chrono::microseconds ResetTime() const;
  std::chrono::microseconds SlotTime() const;

  std::string device_;
  int fd_ = -1;
  bool smbusOnly_ = false;
  uint8_t address_ = 0;
  int channels_ = 1;
  int channel_ = 0;
  bool known_ = false;  // channel_ is where the converter answered
  bool overdrive_ = false;  // 1WS set
  Traffic traffic_;
};

}  // namespace tmex
