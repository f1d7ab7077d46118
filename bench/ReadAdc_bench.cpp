// One ReadAdc on the simulated adapter with its bus timing off: time per
// reading and driver calls per reading.

#include <benchmark/benchmark.h>

#include "BenchSupport.h"

namespace {

void BM_ReadAdcSimulated(benchmark::State& state) {
  tmex::Driver driver(std::make_shared<tmex::net::VirtualClock>());
  Reader reader(driver, tmex::kTypeSimulated, 1);
  for (auto _ : state) {
    ReadAdc(reader.link);
    benchmark::DoNotOptimize(reader.st.AdcValue);
  }
  state.counters["driver_calls_per_reading"] =
      benchmark::Counter(static_cast<double>(reader.counting.calls), benchmark::Counter::kAvgIterations);
  state.counters["busy_polls_per_reading"] =
      benchmark::Counter(static_cast<double>(reader.ui.pumps), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReadAdcSimulated);

}  // namespace

BENCHMARK_MAIN();
