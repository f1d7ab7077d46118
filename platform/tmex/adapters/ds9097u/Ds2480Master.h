#pragma once
// Adapter type 5: the DS9097U, a DS2480B line driver on a serial port.
//
// Detected and configured once, then kept ready across sessions at the
// fastest rate the line holds; any failure drops it and the next Ready()
// detects it afresh.

#include <string>
#include <vector>

#include "tmex/adapters/serial/SerialMaster.h"

namespace tmex {

class Ds2480Master final : public SerialMaster {
 public:
  // `fastest` is the rate to switch to after detection; 9600 stays there.
  explicit Ds2480Master(std::string path, int fastest = 115200);

  int16_t Ready() override;
  int16_t Reset() override;
  int16_t TouchBit(bool bit) override;
  int16_t SetSpeed(net::Speed speed) override;
  int16_t TouchByte(uint8_t byte) override;
  // The bytes in data mode, in one write and one read.
  int16_t TouchBlock(std::span<uint8_t> bytes) override;
  int16_t StrongAccess(const Rom& target) override;
  int16_t SearchPass(const Rom& directions, Rom& taken, Rom& forks, uint8_t command = kSearchRom) override;

 private:
  enum class Mode { kCommand, kData };

  int16_t Detect();
  // Detection, then the switch to the fastest rate the line holds.
  int16_t DetectAtFastest();
  bool SwitchBaud();
  // Appends what puts the adapter in `mode`, if it is not there yet.
  void EnterMode(std::vector<uint8_t>& out, Mode mode);
  // The search command and the accelerated pass steered by `target`.
  void AppendSearch(std::vector<uint8_t>& out, const Rom& target, uint8_t command);

  int fastest_;
  Mode mode_ = Mode::kCommand;
  uint8_t speedBits_ = 0;  // what a reset and a bit carry
};

}  // namespace tmex
