// What listing a net costs per device found, on each adapter through its
// emulator: serial round trips (DS9097U, DS9097E), USB transfers (DS9490)
// or I2C transfers (DS2482-100, and a -800 with every device on channel 5)
// for a session's set-up and one search of a net of 1 and of 4 devices.
// Usage: bench_scan

#include <QCoreApplication>
#include <cstdio>
#include <memory>

#include "ds9097e-emulator/PassiveEmulator.h"
#include "ds9097u-emulator/Ds2480Emulator.h"
#include "ds2482-emulator/I2cBed.h"
#include "ds9490-emulator/UsbBed.h"
#include "tmex/Driver.h"

namespace {

constexpr int16_t kPort = 4;

// Three more devices beside the converter: a DS18B20, a DS2401, a DS2450.
emulator::Options WithDevices(int devices) {
  emulator::Options options;
  const char* more[] = {"590000041A2B3C28", "A2000000C0FFEE01", "7F000000001B4A20"};
  for (int i = 0; i + 1 < devices; ++i) options.also.push_back(*tmex::RomFromText(more[i]));
  return options;
}

int Search(tmex::Driver& driver, int16_t port, int16_t type) {
  const int32_t h = driver.TMExtendedStartSession(port, type, 0);
  std::vector<tmex::Rom> found;
  if (h < 1 || driver.TMSetup(h) != 1 || driver.SearchNet(h, found) != 1) found.clear();
  driver.TMEndSession(h);
  return static_cast<int>(found.size());
}

// The adapters on a test bed count their own transfers.
template <typename Bed>
void OnBed(const char* name, const emulator::Options& options, int16_t port, int16_t type) {
  Bed bed(options);
  std::string error;
  if (!bed.Start(error)) {
    std::fprintf(stderr, "%s: %s\n", name, error.c_str());
    return;
  }
  tmex::Driver driver;
  const uint64_t before = bed.Transfers();
  const int found = Search(driver, port, type);
  const uint64_t transfers = bed.Transfers() - before;
  std::printf("%-8s %8zu %8d %12llu %12.1f\n", name, options.also.size() + 1, found,
              static_cast<unsigned long long>(transfers), found ? static_cast<double>(transfers) / found : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);  // the serial ports' notifiers need it
  if (std::string error; !emulator::TestBed::EnsurePreloaded(argv, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%-8s %8s %8s %12s %12s\n", "adapter", "devices", "found", "exchanges", "per device");
  for (const int devices : {1, 4}) {
    for (const int16_t type : {tmex::kTypeDs9097U, tmex::kTypeDs9097E}) {
      std::unique_ptr<emulator::PtyEmulator> emu;
      if (type == tmex::kTypeDs9097U) emu = std::make_unique<emulator::Ds2480Emulator>(WithDevices(devices));
      else emu = std::make_unique<emulator::PassiveEmulator>(WithDevices(devices));
      std::string error;
      if (!emu->Start(error)) return 1;
      tmex::Driver driver;
      driver.SetPortDevice(kPort, emu->Path());
      const int found = Search(driver, kPort, type);
      const auto trips = driver.PortTraffic(kPort).roundTrips;
      std::printf("%-8s %8d %8d %12llu %12.1f\n", type == tmex::kTypeDs9097U ? "DS9097U" : "DS9097E", devices,
                  found, static_cast<unsigned long long>(trips), found ? static_cast<double>(trips) / found : 0.0);
    }
    OnBed<emulator::UsbBed>("DS9490", WithDevices(devices), 0, tmex::kTypeDs9490);
    OnBed<emulator::I2cBed>("DS2482", WithDevices(devices), 1, tmex::kTypeDs2482);
    emulator::Options eight = WithDevices(devices);
    eight.bridge.channels = 8;
    eight.bridge.channel = 5;
    OnBed<emulator::I2cBed>("DS2482-8", eight, 1, tmex::kTypeDs2482);
  }
  return 0;
}
