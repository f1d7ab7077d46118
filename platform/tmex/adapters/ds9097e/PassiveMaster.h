#pragma once
// Adapter type 1: the DS9097E, a passive adapter whose TXD and RXD are both
// tied to the 1-Wire line. A reset is F0h at 9600 baud; each time slot is
// one byte at 115200 baud, read back as the devices let it through.

#include <string>

#include "tmex/adapters/serial/SerialMaster.h"

namespace tmex {

class PassiveMaster final : public SerialMaster {
 public:
  explicit PassiveMaster(std::string path) : SerialMaster(std::move(path)) {}

  int16_t Ready() override;
  int16_t Reset() override;
  int16_t TouchBit(bool bit) override;
  int16_t TouchByte(uint8_t byte) override;
  int16_t DirectedSearch(const Rom& target) override;

 private:
  // The reset and its presence echo. `probing` (detection): a failure
  // leaves the port open.
  int16_t ResetPulse(bool probing);
  // Sends one slot byte per bit and reads them all back in one round trip.
  int16_t Slots(std::span<const uint8_t> out, std::span<uint8_t> in);
};

}  // namespace tmex
