#pragma once
// The DS2482-100 or -800 I2C-to-1-Wire bridge at the level of its I2C
// transfers: a write is a command and its parameter, acknowledged byte by
// byte; a read gives the register the read pointer names. One simulated net
// per channel stands behind it. A 1-Wire command keeps the chip busy (1WB)
// for its 1-Wire time when the nets' clock takes real time.

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tmex/adapters/ds2482/Ds2482Protocol.h"
#include "tmex/net/Net.h"

namespace emulator {

class Ds2482 {
 public:
  // One net: a -100; eight: a -800, net i on channel i.
  explicit Ds2482(std::vector<std::shared_ptr<tmex::net::Net>> nets);

  // One write transfer: how many of its bytes the chip acknowledged (a
  // byte it refuses ends the transfer there).
  std::size_t Write(std::span<const uint8_t> bytes);
  // One read transfer of `length` bytes.
  std::vector<uint8_t> Read(std::size_t length);
  // Power lost for an instant: the chip as after its device reset.
  void PowerOn() { DeviceReset(); }
  // 1WB never clears again (a hung chip), until taken back.
  void SetStuckBusy(bool stuck) { stuck_ = stuck; }

 private:
  void DeviceReset();
  bool Busy() const;
  // Runs a 1-Wire command on the selected channel's net.
  void OneWire(uint8_t command, uint8_t parameter);
  uint8_t Status() const;
  tmex::net::Net& Selected() { return *nets_[static_cast<std::size_t>(channel_)]; }

  std::vector<std::shared_ptr<tmex::net::Net>> nets_;
  int channel_ = 0;
  uint8_t pointer_ = tmex::ds2482::kStatusRegister;
  uint8_t status_ = 0;  // all but 1WB, which Busy() gives
  uint8_t config_ = 0;
  uint8_t data_ = 0;
  bool stuck_ = false;
  std::chrono::steady_clock::time_point busyUntil_{};
};

}  // namespace emulator
