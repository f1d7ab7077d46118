// The service's cycle over a net of N DS2450s on the simulated bus (the
// clock only counting), at standard speed and at overdrive: the bus time of
// one cycle beside the floor of one (a reset 0.96 ms and a slot 65 us, at
// overdrive 0.1 ms and 8 us; the Convert frame, the conversion at 8 bits on
// four channels, then per converter a reset, Match ROM, the read command,
// eight bytes and the CRC16), and the window's reading of one converter.

#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "BenchSupport.h"
#include "ds2450/Net.h"
#include "tmex/Crc.h"
#include "tmex/net/BusClock.h"
#include "tmex/net/Ds2450.h"
#include "tmex/net/Net.h"

namespace {

constexpr double kResetMs = 0.96, kSlotMs = 0.065, kByteMs = 8 * kSlotMs;
constexpr double kConversionMs = 4 * 8 * 0.080 + 0.160;

// Overdrive: a reset with its presence 0.1 ms, a slot 8 us.
constexpr double kOverdriveResetMs = 0.100, kOverdriveByteMs = 8 * 0.008;

double FloorMs(int n, bool overdrive) {
  const double reset = overdrive ? kOverdriveResetMs : kResetMs, byte = overdrive ? kOverdriveByteMs : kByteMs;
  return reset + 6 * byte + kConversionMs + n * (reset + 22 * byte);
}

double MsOf(std::chrono::nanoseconds t) { return std::chrono::duration<double, std::milli>(t).count(); }

}  // namespace

int main() {
  std::printf("%-10s %-9s %14s %12s %8s\n", "converters", "speed", "bus ms/cycle", "floor ms", "ratio");
  for (const auto& [n, overdrive] : std::vector<std::pair<int, bool>>{
           {1, false}, {4, false}, {10, false}, {20, false}, {1, true}, {4, true}, {10, true}, {20, true}}) {
    auto clock = std::make_shared<tmex::net::VirtualClock>();
    tmex::Driver driver(clock);
    auto net = std::make_shared<tmex::net::Net>(clock);
    std::vector<NetConverter> converters;
    for (int i = 0; i < n; ++i) {
      auto chip = std::make_shared<tmex::net::Ds2450>(RomNumber(i));
      for (int ch = 0; ch < 4; ++ch) chip->SetInput(ch, 1.0 + ch);
      net->Attach(chip);
      NetConverter c;
      c.rom = RomNumber(i);
      c.idText = tmex::RomToText(c.rom);
      converters.push_back(c);
    }
    driver.SetSimulatedNet(1, net);
    DriverBinding binding(driver);
    SilentToolkit ui;
    SteadyClock steady;
    MonitorState st{};
    st.PortNum = 1;
    st.PortType = tmex::kTypeSimulated;
    st.ChipRom = converters[0].rom;
    Link link{st, binding, ui, steady};
    NetReader reader(converters);
    reader.SetOverdrive(overdrive);
    reader.Cycle(link);  // the set-up
    constexpr int kCycles = 50;
    const auto start = clock->Now();
    int intact = 0;
    for (int i = 0; i < kCycles; ++i) {
      reader.Cycle(link);
      for (const NetConverter& c : reader.Converters()) intact += c.intact ? 1 : 0;
    }
    const double ms = MsOf(clock->Now() - start) / kCycles;
    const double floor = FloorMs(n, overdrive);
    std::printf("%-10d %-9s %14.2f %12.2f %8.2f%s\n", n, overdrive ? "overdrive" : "standard", ms, floor, ms / floor,
                intact == n * kCycles ? "" : "  (readings dropped)");
    driver.ClosePorts();
  }
  // The window's reading of one converter on the same bus, for comparison.
  auto clock = std::make_shared<tmex::net::VirtualClock>();
  tmex::Driver driver(clock);
  Reader reader(driver, tmex::kTypeSimulated, 1);
  const auto start = clock->Now();
  for (int i = 0; i < 50; ++i) ReadAdc(reader.link);
  std::printf("the window's reading of one converter: %.2f ms of bus time\n", MsOf(clock->Now() - start) / 50);
  driver.ClosePorts();
  return 0;
}
