// ds9097u-emulator: a DS9097U (DS2480B) serial 1-Wire adapter with a DS2450
// behind it, on a pseudo-terminal.

#include <charconv>

#include "../common/EmulatorMain.h"
#include "Ds2480Emulator.h"

// The lambda builds the emulator once its own arguments are in order; on a bad one it fills
// `error` and returns null.
int main(int argc, char** argv) {
  return emulator::EmulatorMain(
      argc, argv, "Emulates a DS9097U (DS2480B) adapter with one DS2450 on its net.",
      "  --line-limit BAUD    the fastest rate the line holds (9600, 19200, 57600);\n"
      "                       bytes above it are lost, as on a poor cable\n",
      [](const emulator::Options& options, const std::vector<std::string>& rest,
         std::string& error) -> std::unique_ptr<emulator::PtyEmulator> {
        // Stays 0 without --line-limit; the check below refuses 0 and less, so a typed value
        // cannot be mistaken for that. A repeated option overwrites the earlier value.
        int limit = 0;
        for (std::size_t i = 0; i < rest.size(); ++i) {
          // As the last argument, with no value after it, the option fails this test and is
          // reported as unknown.
          if (rest[i] == "--line-limit" && i + 1 < rest.size()) {
            const std::string& text = rest[++i];
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), limit);
            // std::from_chars stops without an error at the first character it cannot use: "9600x"
            // yields 9600, and only the comparison of `end` refuses it.
            if (ec != std::errc() || end != text.data() + text.size() || limit <= 0) {
              error = "--line-limit needs a baud rate";
              return nullptr;
            }
          } else {
            error = "unknown option \"" + rest[i] + "\"";
            return nullptr;
          }
        }
        return std::make_unique<emulator::Ds2480Emulator>(options, limit);
      });
}
