#pragma once
// A DS9097U: a DS2480B in command and data mode, E3h escaping, resets,
// single bits, the search accelerator and the configuration parameters
// including the baud rate.
//
// A pseudo-terminal carries no BREAK, so one is recognised the only way the
// line shows it: the host sends at 9600 baud while the adapter runs faster.
// Bytes at any other rate than the adapter's are noise to it and lost.

#include <array>

#include "../common/PtyEmulator.h"

namespace emulator {

class Ds2480Emulator final : public PtyEmulator {
 public:
  // `lineLimit`: the fastest rate the line holds; bytes above it are lost
  // both ways (0: no limit).
  explicit Ds2480Emulator(const Options& options, int lineLimit = 0)
      : PtyEmulator(options, false), lineLimit_(lineLimit) {}
  ~Ds2480Emulator() override { Stop(); }
  Ds2480Emulator(const Ds2480Emulator&) = delete;
  Ds2480Emulator& operator=(const Ds2480Emulator&) = delete;

  // The adapter's own rate; read from the emulator thread, so a hint only.
  int AdapterBaud() const { return adapterBaud_; }

 protected:
  void PowerUp() override;
  void Receive(uint8_t byte, int hostBaud) override;

 private:
  void Command(uint8_t byte);
  void Data(uint8_t byte);
  uint8_t SearchStep(uint8_t directions);

  int lineLimit_;
  std::atomic<int> adapterBaud_{9600};
  bool dataMode_ = false;
  bool escape_ = false;  // E3h seen in data mode
  bool timingByte_ = true;
  bool accelerator_ = false;
  tmex::net::Speed speed_ = tmex::net::Speed::kStandard;  // the last communication command's
  std::array<uint8_t, 8> parameters_{};
};

}  // namespace emulator
