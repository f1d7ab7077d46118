#pragma once
// A DS9097E: TXD and RXD both on the 1-Wire line, so every byte the host
// sends is a low pulse on the wire and comes back as the devices let it
// through. What a byte does depends on the host's line rate, read from the
// line settings, as on the real wire: a low of 480 us or more is a reset
// (F0h at 9600 baud), one under 15 us a write-1 or read slot (FFh at 115200
// baud), anything between a write-0 slot.

#include "../common/PtyEmulator.h"

namespace emulator {

class PassiveEmulator final : public PtyEmulator {
 public:
  explicit PassiveEmulator(const Options& options) : PtyEmulator(options, true) {}
  ~PassiveEmulator() override { Stop(); }
  PassiveEmulator(const PassiveEmulator&) = delete;
  PassiveEmulator& operator=(const PassiveEmulator&) = delete;

 protected:
  void PowerUp() override {}
  void Receive(uint8_t byte, int hostBaud) override;
};

}  // namespace emulator
