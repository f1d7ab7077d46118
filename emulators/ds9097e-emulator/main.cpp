// ds9097e-emulator: a DS9097E passive serial 1-Wire adapter with a DS2450
// behind it, on a pseudo-terminal.

#include "../common/EmulatorMain.h"
#include "PassiveEmulator.h"
#include "core/Utf8Locale.h"

int main(int argc, char** argv) {
  UseUtf8Locale();
  return emulator::EmulatorMain(argc, argv, emulator::Adapter::kDs9097E,
                                "Emulates a DS9097E passive adapter with one DS2450 on its net.",
                                [](const emulator::CommandLine& line) {
                                  return std::make_unique<emulator::PassiveEmulator>(line.options);
                                });
}
