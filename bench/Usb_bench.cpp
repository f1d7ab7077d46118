// One ReadAdc through the emulators on a umockdev test bed, with the real
// libusb (DS9490) and the real i2c-dev calls (DS2482-100, and a -800 with
// the converter on channel 5): transfers per reading (USB exchanges, I2C
// transfers), and with the timing model (a USB full-speed exchange takes a
// 1 ms frame, an I2C byte 90 us at 100 kHz, the 1-Wire slots their real
// time) the wall time per reading beside its 1-Wire bus time. Restarts
// itself under umockdev's preload library. Argument: timing model on (1) or
// off (0).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "EmulatorNet.h"
#include "ds2482-emulator/I2cBed.h"
#include "ds9490-emulator/UsbBed.h"

namespace {

// `converters`: the service's cycle (NetReader) over a net of that many in
// place of the window's reading (0).
template <typename Bed>
void ReadAdcOnBed(benchmark::State& state, int16_t type, int16_t port, emulator::Options options, int converters = 0,
                  bool overdrive = false) {
  options.timing = state.range(0) != 0;
  NetOf(options, std::max(converters, 1));
  const bool net = converters > 0;
  Bed bed(options);
  std::string error;
  if (!bed.Start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  tmex::Driver driver;
  Reader reader(driver, type, port);
  ReadAdc(reader.link);
  if (reader.st.AdcValue != std::array<int32_t, 4>{50, 100, 150, 200}) {
    state.SkipWithError("wrong reading");
    return;
  }
  OneReading read(reader, converters, overdrive);  // the service's set-up before the counts start
  const uint64_t before = bed.Transfers();
  uint64_t bytesBefore = 0;
  if constexpr (requires { bed.BusBytes(); }) bytesBefore = bed.BusBytes();
  const auto busBefore = bed.BusTime();
  const auto wallBefore = std::chrono::steady_clock::now();
  for (auto _ : state) {
    read();
    benchmark::DoNotOptimize(reader.st.AdcValue);
  }
  const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - wallBefore;
  const std::chrono::duration<double, std::milli> bus = bed.BusTime() - busBefore;
  using benchmark::Counter;
  if (net) {
    state.counters["dropped"] = read.dropped;
    state.counters["converters"] = converters;
  }
  state.counters["transfers"] = Counter(static_cast<double>(bed.Transfers() - before), Counter::kAvgIterations);
  state.counters["bus_ms"] = Counter(bus.count(), Counter::kAvgIterations);
  state.counters["wall_per_bus"] = wall.count() / bus.count();
  // The I2C bus's own time at the bridge's clock: nine clocks a byte,
  // addresses too.
  // The bridge waits out each 1-Wire command before its next transfer, so
  // the two buses' times add up: what a cycle takes on a board, without the
  // test bed's own cost a transfer.
  if constexpr (requires { bed.BusBytes(); }) {
    const double i2c = static_cast<double>(bed.BusBytes() - bytesBefore) * 9.0 / options.bridge.kilohertz;
    state.counters["i2c_ms"] = Counter(i2c, Counter::kAvgIterations);
    state.counters["buses_ms"] = Counter(i2c + bus.count(), Counter::kAvgIterations);
  }
}

void BM_ReadAdcDs9490(benchmark::State& state) {
  ReadAdcOnBed<emulator::UsbBed>(state, tmex::kTypeDs9490, 0, {});
}

void BM_ServiceCycleDs9490(benchmark::State& state) {
  ReadAdcOnBed<emulator::UsbBed>(state, tmex::kTypeDs9490, 0, {}, static_cast<int>(state.range(1)), state.range(2) != 0);
}

void ReadOnDs2482(benchmark::State& state, int converters, bool overdrive = false) {
  emulator::Options options;
  if (state.range(1) == 800) {
    options.bridge.channels = 8;
    options.bridge.channel = 5;
  }
  ReadAdcOnBed<emulator::I2cBed>(state, tmex::kTypeDs2482, 1, options, converters, overdrive);
}
void BM_ReadAdcDs2482(benchmark::State& state) { ReadOnDs2482(state, 0); }
void BM_ServiceCycleDs2482(benchmark::State& state) {
  ReadOnDs2482(state, static_cast<int>(state.range(2)), state.range(3) != 0);
}
// The -100 on an I2C bus at 400 kHz, where the bus no longer hides the
// 1-Wire's time.
void BM_ServiceCycleDs2482At400kHz(benchmark::State& state) {
  emulator::Options options;
  options.bridge.kilohertz = 400;
  ReadAdcOnBed<emulator::I2cBed>(state, tmex::kTypeDs2482, 1, options, static_cast<int>(state.range(1)),
                                 state.range(2) != 0);
}

BENCHMARK(BM_ReadAdcDs9490)->ArgNames({"timing"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServiceCycleDs9490)
    ->ArgNames({"timing", "converters", "overdrive"})
    ->ArgsProduct({{1}, {1, 4, 10, 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ReadAdcDs2482)
    ->ArgNames({"timing", "model"})
    ->ArgsProduct({{0, 1}, {100, 800}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ServiceCycleDs2482)
    ->ArgNames({"timing", "model", "converters", "overdrive"})
    ->ArgsProduct({{1}, {100, 800}, {1, 4, 10, 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ServiceCycleDs2482At400kHz)
    ->ArgNames({"timing", "converters", "overdrive"})
    ->ArgsProduct({{1}, {1, 4, 10, 20}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (std::string error; !emulator::TestBed::EnsurePreloaded(argv, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
