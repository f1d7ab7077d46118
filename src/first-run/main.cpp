// qm471-first-run: the menu's first start without QM471ini.txt. Finds the
// converters, writes the file for the one chosen, then becomes the monitor.

#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <string>

#include "FirstRun.h"
#include "core/Utf8Locale.h"
#include "core/Version.h"

int main(int argc, char** argv) {
  UseUtf8Locale();
  // Before the window library takes the display: --help needs none.
  if (argc > 1) {
    const std::string arg = argv[1];
    if (arg == "--help" || arg == "-h") {
      std::printf("Usage: qm471-first-run\nLooks for the adapters and DS2450s present, writes QM471ini.txt in "
                  "this folder for the one chosen, and starts qm471.\n");
      return 0;
    }
    if (arg == "--version") {
      std::printf("qm471-first-run %s\n", kQm471Version);
      return 0;
    }
    std::fprintf(stderr, "qm471-first-run: takes no arguments, not \"%s\" (see --help)\n", arg.c_str());
    return 2;
  }
  std::string monitor;
  {
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    tmex::Driver driver;
    // Detection waits on each port; the window answers meanwhile.
    driver.SetPump([] { QCoreApplication::processEvents(); });
    FirstRunWindow window(driver);
    window.show();
    QTimer::singleShot(0, &window, [&window] { window.Look(); });
    QApplication::exec();
    driver.SetPump(nullptr);
    if (!window.Written()) return 0;
    monitor = QCoreApplication::applicationDirPath().toStdString() + "/qm471";
  }
  // The monitor takes this process over, in this folder: the one installed
  // beside this program, else the first on the PATH.
  if (::access(monitor.c_str(), X_OK) == 0) ::execl(monitor.c_str(), "qm471", static_cast<char*>(nullptr));
  ::execlp("qm471", "qm471", static_cast<char*>(nullptr));
  std::perror("qm471-first-run: cannot start qm471");
  return 1;
}
