// ds2482-emulator: a DS2482-100 or -800 I2C 1-Wire bridge with a DS2450
// behind it, on a umockdev test bed that serves /dev/i2c-N, so that the
// i2c-dev callers in a command started from it (qm471, qm471-scan, OWFS,
// i2c-tools) find it. With a command after --, runs it in the test bed and
// ends with it; without one, answers until interrupted.

#include "I2cBed.h"
#include "core/Utf8Locale.h"

int main(int argc, char** argv) {
  UseUtf8Locale();
  return emulator::BedEmulatorMain<emulator::I2cBed>(
      argc, argv, emulator::Adapter::kDs2482,
      "Emulates a DS2482-100 or -800 I2C 1-Wire bridge with one DS2450 on its net, as\n"
      "/dev/i2c-N on a umockdev test bed. COMMAND runs in the test bed (its i2c-dev\n"
      "calls reach the bridge) and the emulator ends with it; without one it answers\n"
      "until interrupted. It restarts itself under umockdev's preload library if needed.\n\n",
      [](const emulator::I2cBed& bed) {
        return "I2C transfers " + std::to_string(bed.Transfers()) + ", bytes " + std::to_string(bed.BusBytes());
      });
}
