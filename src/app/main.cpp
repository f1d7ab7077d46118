// QM471: monitor for one DS2450 quad A/D converter on a 1-Wire net.

#include <QApplication>
#include <cstdio>
#include <string>

#include "display/OpeningDisplay.h"
#include "app/Program.h"
#include "tmex/Driver.h"
#include "core/Utf8Locale.h"
#include "core/Version.h"

namespace {

constexpr const char* kUsage =
    "Usage: qm471 [Qt options]\n"
    "Reads a DS2450 on a 1-Wire net every 300 ms, shows its four channels and logs\n"
    "what changes. It takes its port, adapter type and chip ID from QM471ini.txt in\n"
    "the folder it is started in. Qt's own options (-platform, -style, ...) work.\n"
    "For a board without a screen, see qm471d(8).\n";

}  // namespace

int main(int argc, char** argv) {
  UseUtf8Locale();
  // Before the window library takes the display: these need none.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("qm471 %s\n", kQm471Version);
      return 0;
    }
  }
  if (!DisplayNamed(argc, argv)) {
    std::fprintf(stderr, "qm471: no display to show the window on (DISPLAY is not set); qm471d runs without one\n");
    return 1;
  }
  BeginOpeningDisplay("qm471");
  // Qt takes its own options; the program reads no other argument.
  QApplication app(argc, argv);
  EndOpeningDisplay();
  tmex::Driver driver;
  return RunProgram(driver);
}
