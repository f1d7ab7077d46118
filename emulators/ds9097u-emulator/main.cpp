// ds9097u-emulator: a DS9097U (DS2480B) serial 1-Wire adapter with a DS2450
// behind it, on a pseudo-terminal.

#include "../common/EmulatorMain.h"
#include "Ds2480Emulator.h"
#include "core/Utf8Locale.h"

int main(int argc, char** argv) {
  UseUtf8Locale();
  return emulator::EmulatorMain(argc, argv, emulator::Adapter::kDs9097U,
                                "Emulates a DS9097U (DS2480B) adapter with one DS2450 on its net.",
                                [](const emulator::CommandLine& line) {
                                  return std::make_unique<emulator::Ds2480Emulator>(line.options, line.lineLimit);
                                });
}
