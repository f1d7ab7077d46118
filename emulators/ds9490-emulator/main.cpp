// ds9490-emulator: a DS9490 USB adapter (DS2490) with a DS2450 behind it,
// on a umockdev test bed, so that the real libusb in this process or in a
// command started from it finds it. With a command after --, runs it in the
// test bed and ends with it; without one, answers until interrupted.

#include "UsbBed.h"
#include "core/Utf8Locale.h"

int main(int argc, char** argv) {
  UseUtf8Locale();
  return emulator::BedEmulatorMain<emulator::UsbBed>(
      argc, argv, emulator::Adapter::kDs9490,
      "Emulates a DS9490 (DS2490) USB 1-Wire adapter with one DS2450 on its net, as a\n"
      "mock USB device on a umockdev test bed. COMMAND runs in the test bed (its libusb\n"
      "finds the adapter) and the emulator ends with it; without one it answers until\n"
      "interrupted. It restarts itself under umockdev's preload library if needed.\n\n",
      [](const emulator::UsbBed& bed) { return "USB transfers " + std::to_string(bed.Transfers()); });
}
