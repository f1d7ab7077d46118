// One ReadAdc on the DS9490 through its emulator on a umockdev test bed, with
// the real libusb: USB exchanges per reading, and with the timing model (a
// USB full-speed exchange takes a 1 ms frame, the 1-Wire slots their real
// time) the wall time per reading beside its 1-Wire bus time. Restarts
// itself under umockdev's preload library. Argument: timing model on (1) or
// off (0).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "ds9490-emulator/UsbBed.h"

namespace {

void BM_ReadAdcUsb(benchmark::State& state) {
  emulator::Options options;
  options.timing = state.range(0) != 0;
  options.inputs = {1.01, 2.01, 3.01, 4.01};
  emulator::UsbBed bed(options);
  std::string error;
  if (!bed.Start(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  tmex::Driver driver;
  Reader reader(driver, tmex::kTypeDs9490, 0);
  ReadAdc(reader.link);
  if (reader.st.AdcValue != std::array<int32_t, 4>{50, 100, 150, 200}) {
    state.SkipWithError("wrong reading");
    return;
  }
  const uint64_t before = bed.Transfers();
  const auto busBefore = bed.BusTime();
  const auto wallBefore = std::chrono::steady_clock::now();
  for (auto _ : state) {
    ReadAdc(reader.link);
    benchmark::DoNotOptimize(reader.st.AdcValue);
  }
  const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - wallBefore;
  const std::chrono::duration<double, std::milli> bus = bed.BusTime() - busBefore;
  using benchmark::Counter;
  state.counters["usb_exchanges"] = Counter(static_cast<double>(bed.Transfers() - before), Counter::kAvgIterations);
  state.counters["bus_ms"] = Counter(bus.count(), Counter::kAvgIterations);
  state.counters["wall_per_bus"] = wall.count() / bus.count();
}
BENCHMARK(BM_ReadAdcUsb)->ArgNames({"timing"})->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (std::string error; !emulator::UsbBed::EnsurePreloaded(argv, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
