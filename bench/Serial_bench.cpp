// One ReadAdc on each serial adapter through its emulator on a
// pseudo-terminal: serial round trips and bytes per reading, and with the
// timing model (serial line and 1-Wire slots in real time) the wall time per
// reading beside the 1-Wire bus time of the same operations at regular
// speed, as the emulator's net counts it.
//
// Arguments: adapter (5 DS9097U, 1 DS9097E), timing model on (1) or off (0),
// and for the DS9097U the fastest rate the line holds.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <memory>

#include "BenchSupport.h"
#include "EmulatorNet.h"
#include "ds2450/Adc.h"
#include "ds9097e-emulator/PassiveEmulator.h"
#include "ds9097u-emulator/Ds2480Emulator.h"
#include "tmex/Driver.h"

namespace {

constexpr int16_t kPort = 4;
// Argument 3 (converters): the service's cycle (NetReader) over a net of that many
// converters in place of the window's reading (0); argument 4 at overdrive.
void BM_ReadAdcSerial(benchmark::State& state) {
  const auto type = static_cast<int16_t>(state.range(0));
  emulator::Options options;
  options.timing = state.range(1) != 0;
  const int converters = static_cast<int>(state.range(3));
  NetOf(options, std::max(converters, 1));
  std::unique_ptr<emulator::PtyEmulator> emu;
  if (type == tmex::kTypeDs9097U) {
    emu = std::make_unique<emulator::Ds2480Emulator>(options, static_cast<int>(state.range(2)));
  } else {
    emu = std::make_unique<emulator::PassiveEmulator>(options);
  }
  std::string error;
  if (!emu->Start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  tmex::Driver driver;
  driver.SetPortDevice(kPort, emu->Path());
  Reader reader(driver, type, kPort);
  ReadAdc(reader.link);
  if (reader.st.AdcValue != std::array<int32_t, 4>{50, 100, 150, 200}) {
    state.SkipWithError("wrong reading");
    return;
  }
  const bool net = converters > 0;
  OneReading read(reader, converters, state.range(4) != 0);
  const auto busBefore = emu->BusTime();
  const auto before = driver.PortTraffic(kPort);
  const auto wallBefore = std::chrono::steady_clock::now();
  for (auto _ : state) {
    read();
    benchmark::DoNotOptimize(reader.st.AdcValue);
  }
  const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - wallBefore;
  const std::chrono::duration<double, std::milli> bus = emu->BusTime() - busBefore;
  const auto after = driver.PortTraffic(kPort);
  using benchmark::Counter;
  if (net) {
    state.counters["dropped"] = read.dropped;
    state.counters["converters"] = converters;
  }
  state.counters["bus_ms"] = Counter(bus.count(), Counter::kAvgIterations);
  state.counters["wall_per_bus"] = wall.count() / bus.count();
  state.counters["round_trips"] = Counter(static_cast<double>(after.roundTrips - before.roundTrips), Counter::kAvgIterations);
  state.counters["bytes_out"] = Counter(static_cast<double>(after.bytesOut - before.bytesOut), Counter::kAvgIterations);
  state.counters["bytes_in"] = Counter(static_cast<double>(after.bytesIn - before.bytesIn), Counter::kAvgIterations);
}
BENCHMARK(BM_ReadAdcSerial)
    ->ArgNames({"type", "timing", "line_limit", "converters", "overdrive"})
    ->Args({tmex::kTypeDs9097U, 0, 0, 0, 0})
    ->Args({tmex::kTypeDs9097U, 1, 0, 0, 0})
    ->Args({tmex::kTypeDs9097U, 1, 9600, 0, 0})
    ->Args({tmex::kTypeDs9097E, 0, 0, 0, 0})
    ->Args({tmex::kTypeDs9097E, 1, 0, 0, 0})
    ->ArgsProduct({{tmex::kTypeDs9097U, tmex::kTypeDs9097E}, {1}, {0}, {1, 4, 10, 20}, {0}})
    ->ArgsProduct({{tmex::kTypeDs9097U}, {1}, {0}, {1, 4, 10, 20}, {1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// For comparison: the bus time of one reading on the simulated adapter,
// timed by a clock that only counts slots.
void BM_BusTimePerReading(benchmark::State& state) {
  auto clock = std::make_shared<tmex::net::VirtualClock>();
  tmex::Driver driver(clock);
  Reader reader(driver, tmex::kTypeSimulated, kPort);
  const auto before = clock->Now();
  for (auto _ : state) ReadAdc(reader.link);
  state.counters["bus_ms"] = benchmark::Counter(
      std::chrono::duration<double, std::milli>(clock->Now() - before).count(),
      benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BusTimePerReading);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the serial port's home
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
