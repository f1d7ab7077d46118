// ds9097e-emulator: a DS9097E passive serial 1-Wire adapter with a DS2450
// behind it, on a pseudo-terminal.

#include "../common/EmulatorMain.h"
#include "PassiveEmulator.h"

int main(int argc, char** argv) {
  return emulator::EmulatorMain(
      argc, argv, "Emulates a DS9097E passive adapter with one DS2450 on its net.", "",
      [](const emulator::Options& options, const std::vector<std::string>& rest,
         std::string& error) -> std::unique_ptr<emulator::PtyEmulator> {
        if (!rest.empty()) {
          error = "unknown option \"" + rest.front() + "\"";
          return nullptr;
        }
        return std::make_unique<emulator::PassiveEmulator>(options);
      });
}
