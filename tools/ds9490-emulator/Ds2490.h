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

#include "tmex/net/Net.h"

namespace emulator {

namespace ds2490 {
// bRequest of the vendor requests.
inline constexpr uint8_t kControlCmd = 0x00, kCommCmd = 0x01, kModeCmd = 0x02;
// Control commands (wValue).
inline constexpr uint16_t kCtlResetDevice = 0x0000, kCtlStartExe = 0x0001, kCtlResumeExe = 0x0002,
                          kCtlHaltIdle = 0x0003, kCtlHaltDone = 0x0004, kCtlFlushComm = 0x0007,
                          kCtlFlushRcv = 0x0008, kCtlFlushXmt = 0x0009, kCtlGetComm = 0x000A;
// Mode commands (wValue; the value in wIndex).
inline constexpr uint16_t kModPulseEnable = 0x0000, kModSpeedChangeEnable = 0x0001, kModSpeed = 0x0002,
                          kModStrongPullUp = 0x0003, kModSlewRate = 0x0004, kModProgPulse = 0x0005,
                          kModWrite1Low = 0x0006, kModSampleOffset = 0x0007;
// Communication commands (wValue, with the flags below).
inline constexpr uint16_t kCommReset = 0x0042, kCommBitIo = 0x0020, kCommByteIo = 0x0052,
                          kCommBlockIo = 0x0074, kCommMatchAccess = 0x0064, kCommSearchAccess = 0x00F4,
                          kCommPulse = 0x0030, kCommSetDuration = 0x0012, kCommReadStraight = 0x0080;
// The flags that are not part of a command's code.
inline constexpr uint16_t kFlagIm = 0x0001, kFlagSpecific = 0x0008, kFlagRst = 0x0100, kFlagIcp = 0x0200,
                          kFlagNtf = 0x0400, kFlagF = 0x0800, kFlagSpu = 0x1000, kFlagSpecific2 = 0x4000;
inline constexpr uint16_t kCommandMask = 0x00F6;
// Result bits.
inline constexpr uint8_t kResNoPresence = 0x01, kResShort = 0x02, kResAlarmingPresence = 0x04,
                         kResVpp = 0x08, kResCompare = 0x10, kResCrc = 0x20, kResPresence = 0x40,
                         kResEndOfSearch = 0x80;
// Status flags (status packet byte 8).
inline constexpr uint8_t kStIdle = 0x20, kStHalted = 0x10, kStExternalPower = 0x08;
inline constexpr std::size_t kStatusSize = 16;
}  // namespace ds2490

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
