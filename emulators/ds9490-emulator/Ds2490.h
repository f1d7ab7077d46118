#pragma once
// The DS2490 USB-to-1-Wire bridge of a DS9490, at the level of its USB
// requests: vendor control requests (control, communication and mode
// commands), data to the 1-Wire through EP2, data from it through EP3, and
// the status packet with its result bytes on EP1. The simulated net stands
// behind it. Commands run at once, whether or not they carry IM.

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "tmex/adapters/ds9490/Ds2490Protocol.h"
#include "tmex/net/Net.h"

namespace emulator {

namespace ds2490 = tmex::ds2490;

class Ds2490 {
 public:
  explicit Ds2490(std::shared_ptr<tmex::net::Net> net);

  // A vendor control request without data stage; false: the chip stalls it.
  bool Control(uint8_t request, uint16_t value, uint16_t index);
  // EP2: bytes for the 1-Wire.
  void BulkOut(const uint8_t* data, std::size_t length);
  // EP3: up to `length` bytes read from the 1-Wire.
  std::vector<uint8_t> BulkIn(std::size_t length);
  // EP1: the status packet and the result bytes since the last one.
  std::vector<uint8_t> Interrupt(std::size_t length);

  tmex::net::Net& Net() { return *net_; }
  // A byte in EP3 that no command of the host's put there, as noise on the
  // chip's side may leave one.
  void AddStrayByte(uint8_t byte) { fromWire_.push_back(byte); }

 private:
  void Reset();
  bool Comm(uint16_t value, uint16_t index);
  uint8_t NetReset();
  bool Slot(bool bit);
  // The speed mode's: overdrive (2), else standard (regular or flexible).
  tmex::net::Speed Speed() const;
  uint8_t TouchByte(uint8_t byte);
  void Search(uint16_t value, uint16_t index);
  void Result(uint8_t bits, uint16_t value);
  // A command is still on the 1-Wire (with the timing model).
  bool Busy() const;

  std::shared_ptr<tmex::net::Net> net_;
  std::deque<uint8_t> toWire_;    // EP2
  std::deque<uint8_t> fromWire_;  // EP3
  std::vector<uint8_t> results_;
  uint8_t modes_[8]{};
  uint8_t enables_ = 0;
  uint16_t lastComm_ = 0;
  std::chrono::steady_clock::time_point busyUntil_{};
};

}  // namespace emulator
