#pragma once
// What an emulator is asked to be: the converter's ID and inputs, its
// timing, and the faults of the adapter and of the converter.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "tmex/Rom.h"

namespace emulator {

struct Options {
  tmex::Rom id = *tmex::RomFromText("0D00000007A35120");
  // Fixed input levels in volts; the demo signals when not given.
  std::optional<std::array<double, 4>> inputs;
  // The serial line at its rate and each 1-Wire slot take their real time.
  bool timing = false;
  // Faults: stop answering once this many bytes have come in; answer wrong
  // bytes from then on; no device on the net.
  std::optional<uint64_t> silentAfter;
  std::optional<uint64_t> garbleAfter;
  bool deviceGone = false;
  // Converter faults, in seconds from the start: it loses its power for an
  // instant; it leaves the net for a while and comes back in its power-on
  // state. The Nth read of page 0 has one byte corrupted on the line.
  std::optional<double> powerCycleAt;
  std::optional<std::pair<double, double>> away;  // at, for
  std::optional<uint64_t> corruptRead;
  // More devices on the net, by ID: a DS2450 for family 20h, otherwise a
  // device that answers only the ROM functions.
  std::vector<tmex::Rom> also;
  // More DS2450s on the net, each with its ID and, if given, its fixed
  // inputs (the demo signals otherwise).
  struct Converter {
    tmex::Rom id;
    std::optional<std::array<double, 4>> inputs;
  };
  std::vector<Converter> converters;
  // The DS2450s of these IDs cannot go to overdrive.
  std::vector<tmex::Rom> withoutOverdrive;
  // Each reply leaves at least this long after the bytes it answers came
  // in: a USB serial converter's latency (about 1 ms in low-latency mode,
  // 16 ms without).
  std::chrono::milliseconds usbLatency{0};
  // Every byte in and out on stderr.
  bool trace = false;
  // The DS2482 emulator's bridge: its I2C bus (/dev/i2c-<bus>) and address,
  // a -100 (one channel) or a -800 (eight) with the converter on `channel`,
  // and devices on the -800's other channels; the I2C clock of the timing
  // model (100 or 400 kHz, the chip's two).
  struct Bridge {
    int bus = 1;
    uint8_t address = 0x18;
    int channels = 1;
    int channel = 0;
    int kilohertz = 100;
    std::vector<std::pair<int, tmex::Rom>> elsewhere;  // channel, ID
  } bridge;
};

}  // namespace emulator
