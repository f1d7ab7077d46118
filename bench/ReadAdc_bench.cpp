// One ReadAdc on the simulated adapter with its bus timing off: time per
// reading and driver calls per reading.

#include <benchmark/benchmark.h>

#include "BenchSupport.h"
#include "app/DriverBinding.h"
#include "ds2450/Adc.h"
#include "tmex/Driver.h"

namespace {

void BM_ReadAdcSimulated(benchmark::State& state) {
  tmex::Driver driver(std::make_shared<tmex::net::VirtualClock>());
  DriverBinding binding(driver);
  CountingTmex counting(binding);
  SilentToolkit ui;
  SteadyClock clock;
  MonitorState st{};
  st.PortNum = 1;
  st.PortType = 9;
  st.ChipRom = {0x20, 0x51, 0xA3, 0x07, 0x00, 0x00, 0x00, 0x0D};
  Link link{st, counting, ui, clock};
  SetUpAdc(link);
  counting.calls = 0;
  ui.pumps = 0;
  for (auto _ : state) {
    ReadAdc(link);
    benchmark::DoNotOptimize(st.AdcValue);
  }
  state.counters["driver_calls_per_reading"] =
      benchmark::Counter(static_cast<double>(counting.calls), benchmark::Counter::kAvgIterations);
  state.counters["busy_polls_per_reading"] =
      benchmark::Counter(static_cast<double>(ui.pumps), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ReadAdcSimulated);

}  // namespace

BENCHMARK_MAIN();
