// A hostile adapter under the program's own readings: the real driver and
// converter model (simulated adapter, bus timing off) behind a driver seam
// that spoils its answers at random — replies lost (an adapter code),
// random, with one bit flipped, late (the completion wait's deadline), a
// written bit pulled low on the wire, a selection or a reset that fails.
// The inputs are fixed; every reading that ReadAdc accepts is compared with
// them. Prints exchanges, faults injected, readings accepted, and wrong
// readings accepted (which must be 0).
//
// Arguments: readings (default 200000), faults per thousand exchanges
// (default 5), seed (default 1).

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "BenchSupport.h"
#include "tmex/net/Ds2450.h"

namespace {

// Steady time that a late answer can push on.
class FakeableClock final : public MonotonicClock {
 public:
  std::chrono::nanoseconds now{};
  std::chrono::nanoseconds Now() override { return steady_.Now() + now; }

 private:
  SteadyClock steady_;
};

class HostileTmex final : public TmexApi {
 public:
  HostileTmex(TmexApi& inner, FakeableClock& clock, unsigned perThousand, unsigned seed)
      : inner_(inner), clock_(clock), perThousand_(perThousand), random_(seed) {}

  uint64_t exchanges = 0, faults = 0;

  int32_t TMExtendedStartSession(int16_t p, int16_t t, int32_t r) override {
    return inner_.TMExtendedStartSession(p, t, r);
  }
  int16_t TMSetup(int32_t h) override { return inner_.TMSetup(h); }
  int16_t TMValidSession(int32_t h) override { return inner_.TMValidSession(h); }
  int16_t TMEndSession(int32_t h) override { return inner_.TMEndSession(h); }
  int16_t TMRom(int32_t h, void* b, int16_t* w) override { return inner_.TMRom(h, b, w); }
  int16_t TMStrongAccess(int32_t h, void* b) override {
    const int16_t r = inner_.TMStrongAccess(h, b);
    if (!Hit()) return r;
    return Pick(2) == 0 ? 0 : -30;
  }
  int16_t TMTouchReset(int32_t h) override {
    const int16_t r = inner_.TMTouchReset(h);
    if (!Hit()) return r;
    return Pick(2) == 0 ? 0 : -30;
  }
  int16_t TMTouchByte(int32_t h, int16_t byte) override {
    if (!Hit()) return inner_.TMTouchByte(h, byte);
    switch (Pick(5)) {
      case 0:  // lost: the adapter gives up
        inner_.TMTouchByte(h, byte);
        return static_cast<int16_t>(-30 - static_cast<int>(Pick(3)));
      case 1:  // random
        inner_.TMTouchByte(h, byte);
        return static_cast<int16_t>(Pick(256));
      case 2:  // one bit flipped on the way back
        return static_cast<int16_t>(inner_.TMTouchByte(h, byte) ^ (1 << Pick(8)));
      case 3: {  // a written 1 pulled low on the wire: the bus shows it
        const int16_t low = static_cast<int16_t>(byte & (byte - 1));
        return inner_.TMTouchByte(h, low);
      }
      default:  // late: the answer comes after the wait's deadline
        clock_.now += kConversionWaitLimit;
        return inner_.TMTouchByte(h, byte);
    }
  }

 private:
  bool Hit() {
    ++exchanges;
    if (Pick(1000) >= perThousand_) return false;
    ++faults;
    return true;
  }
  unsigned Pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }

  TmexApi& inner_;
  FakeableClock& clock_;
  unsigned perThousand_;
  std::mt19937 random_;
};

}  // namespace

int main(int argc, char** argv) {
  const long readings = argc > 1 ? std::atol(argv[1]) : 200000;
  const unsigned perThousand = argc > 2 ? static_cast<unsigned>(std::atoi(argv[2])) : 5;
  const unsigned seed = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 1;

  auto busClock = std::make_shared<tmex::net::VirtualClock>();
  tmex::Driver driver(busClock);
  auto net = std::make_shared<tmex::net::Net>(busClock);
  auto chip = std::make_shared<tmex::net::Ds2450>(*tmex::RomFromText("0D00000007A35120"));
  const double volts[4] = {1.01, 2.01, 3.01, 4.01};
  for (int ch = 0; ch < 4; ++ch) chip->SetInput(ch, volts[ch]);
  net->Attach(chip);
  driver.SetSimulatedNet(1, net);

  DriverBinding binding(driver);
  FakeableClock clock;
  HostileTmex hostile(binding, clock, 0, seed);
  SilentToolkit ui;
  MonitorState st{};
  st.PortNum = 1;
  st.PortType = tmex::kTypeSimulated;
  st.ChipRom = {0x20, 0x51, 0xA3, 0x07, 0x00, 0x00, 0x00, 0x0D};
  Link link{st, hostile, ui, clock};
  SetUpAdc(link);

  HostileTmex spoiling(binding, clock, perThousand, seed);
  Link hostileLink{st, spoiling, ui, clock};
  const std::array<int32_t, 4> right{50, 100, 150, 200};
  long accepted = 0, wrong = 0;
  const auto started = std::chrono::steady_clock::now();
  for (long i = 0; i < readings; ++i) {
    if (!ReadAdc(hostileLink)) continue;
    ++accepted;
    if (st.AdcValue != right) {
      ++wrong;
      std::printf("wrong reading accepted: %d %d %d %d\n", st.AdcValue[0], st.AdcValue[1], st.AdcValue[2],
                  st.AdcValue[3]);
    }
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  std::printf("readings %ld, exchanges %llu, faults injected %llu, readings accepted %ld, "
              "wrong readings accepted %ld (%.1f s)\n",
              readings, static_cast<unsigned long long>(spoiling.exchanges),
              static_cast<unsigned long long>(spoiling.faults), accepted, wrong, took.count());
  return wrong == 0 ? 0 : 1;
}
