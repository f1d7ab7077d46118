// One ReadAdc on the simulated adapter with its bus timing off: time per
// reading and driver calls per reading.

#include <benchmark/benchmark.h>

#include "app/DriverBinding.h"
#include "ds2450/Adc.h"
#include "tmex/Driver.h"

namespace {

class CountingTmex final : public TmexApi {
 public:
  explicit CountingTmex(TmexApi& inner) : inner_(inner) {}
  long calls = 0;
  int32_t TMExtendedStartSession(int16_t p, int16_t t, int32_t r) override { ++calls; return inner_.TMExtendedStartSession(p, t, r); }
  int16_t TMSetup(int32_t h) override { ++calls; return inner_.TMSetup(h); }
  int16_t TMValidSession(int32_t h) override { ++calls; return inner_.TMValidSession(h); }
  int16_t TMEndSession(int32_t h) override { ++calls; return inner_.TMEndSession(h); }
  int16_t TMRom(int32_t h, void* b, int16_t* w) override { ++calls; return inner_.TMRom(h, b, w); }
  int16_t TMStrongAccess(int32_t h, void* b) override { ++calls; return inner_.TMStrongAccess(h, b); }
  int16_t TMTouchByte(int32_t h, int16_t v) override { ++calls; return inner_.TMTouchByte(h, v); }
  int16_t TMTouchReset(int32_t h) override { ++calls; return inner_.TMTouchReset(h); }

 private:
  TmexApi& inner_;
};

class SilentToolkit final : public Toolkit {
 public:
  int pumps = 0;
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string&) override {}
  void ProcessMessages() override { ++pumps; }
  void Terminate() override {}
  bool Terminated() const override { return false; }
  void SetTitle(const std::string&) override {}
  std::string Title() const override { return "QM471"; }
};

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
