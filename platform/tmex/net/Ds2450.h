#pragma once
// The DS2450 quad A/D converter (family 20h): its memory map, Read Memory,
// Write Memory and Convert with their CRC16s, conversion timing, busy slots
// when powered from VCC, resolution, range, alarms and POR.

#include <array>
#include <atomic>
#include <functional>
#include <optional>

#include "tmex/Ds2450Codes.h"
#include "tmex/net/Slave.h"

namespace tmex::net {

class Ds2450 final : public Slave {
 public:
  static constexpr uint8_t kFamily = ds2450::kFamily;

  // Volts at a channel's input at a given bus time.
  using Signal = std::function<double(int channel, Nanos now)>;

  explicit Ds2450(const Rom& rom, Signal signal = {});

  void PowerOn();
  // Fault for tests and emulators: the `nth` Read Memory of page 0 from now
  // (1: the next) has one byte flipped on its way, its CRC16 as sent.
  void CorruptPageRead(uint64_t nth = 1) { corruptAt_ = pageReads_ + nth; }
  // Noise on the wire as the converter hears it: every `every`th byte of a
  // memory or convert command loses its lowest 1 bit (0: no noise).
  void SetWrittenBitNoise(uint64_t every) { noiseEvery_ = every; }
  void SetInput(int channel, double volts);  // a steady level, overriding the signal
  double Input(int channel, Nanos now) const;

  // Memory as it stands, conversions up to `now` included.
  uint8_t Memory(std::size_t address, Nanos now);
  // 16-bit result of a channel (left-justified), as page 0 holds it.
  uint16_t Result(int channel, Nanos now);
  // Page 0 as given, as if conversions had left it so: for fakes that
  // script the readings rather than the inputs.
  void SetResults(const std::array<uint8_t, 8>& page, Nanos now);
  bool Converting(Nanos now);

  bool Alarmed(Nanos now) override;

  // Time one conversion of the selected channels takes at their resolutions.
  Nanos ConversionTime(uint8_t mask) const;

 protected:
  void FunctionStart(Nanos now) override;
  void OnByte(uint8_t byte, Nanos now) override;
  void OnSent(Nanos now) override;
  bool StreamBit(Nanos now) override;

 private:
  enum class State {
    Command, ReadAddress1, ReadAddress2, ReadData,
    WriteAddress1, WriteAddress2, WriteData, WriteReply,
    ConvertMask, ConvertControl, ConvertReply, Converting, Idle
  };

  int Bits(int channel) const;  // resolution of a channel, 1..16
  double FullScale(int channel) const;
  void Settle(Nanos now);
  void StoreConversion(int channel, Nanos at);
  void WriteByte(std::size_t address, uint8_t value);
  void QueuePage();

  std::array<uint8_t, ds2450::kMemorySize> memory_{};
  // A test's thread asks for the corruption while the net's reads.
  std::atomic<uint64_t> pageReads_{0};
  std::atomic<uint64_t> corruptAt_{0};
  std::atomic<uint64_t> noiseEvery_{0};  // set from a test's thread
  uint64_t heard_ = 0;
  std::array<std::optional<double>, 4> fixedInput_{};
  Signal signal_;

  State state_ = State::Idle;
  uint16_t address_ = 0;
  uint16_t crc_ = 0;
  uint8_t command_[3]{};

  // A conversion in progress: when each selected channel's result lands.
  struct Pending {
    bool active = false;
    std::array<std::optional<Nanos>, 4> due{};
    Nanos end{0};
  } pending_;
};

// The inputs of the built-in simulated converter: slow waves of different
// periods, a ramp and a near-constant level, so readings move visibly.
double DemoSignal(int channel, Nanos now);
// The same inputs for the index-th further converter of a net, nine
// seconds apart each, so that converters side by side tell themselves
// apart.
Ds2450::Signal ShiftedDemoSignal(int index);

}  // namespace tmex::net
