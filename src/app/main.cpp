// QM471: monitor for one DS2450 quad A/D converter on a 1-Wire net.

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/Program.h"
#include "tmex/Driver.h"

namespace {

constexpr const char* kUsage =
    "Usage: qm471 [Qt options]\n"
    "Reads a DS2450 on a 1-Wire net every 300 ms, shows its four channels and logs\n"
    "what changes. It takes its port, adapter type and chip ID from QM471ini.txt in\n"
    "the folder it is started in. Qt's own options (-platform, -style, ...) work.\n"
    "For a board without a screen, see qm471d(8).\n";

// Whether the window library can have a screen: an X or Wayland display, or a
// platform named in the environment or among the arguments.
bool DisplayNamed(int argc, char** argv) {
  for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return true;
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0 || std::strncmp(argv[i], "-platform=", 10) == 0 ||
        std::strcmp(argv[i], "--platform") == 0) {
      return true;
    }
  }
  return false;
}

// What Qt says while it opens the display, kept: a platform that cannot
// start is a few warnings, a fatal message and an abort, which become one
// line and status 1; otherwise they are said as they were.
QStringList openingMessages;

void OnQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    openingMessages << message;
    return;
  }
  const QString why = openingMessages.isEmpty() ? message.section('\n', 0, 0) : openingMessages.front();
  std::fprintf(stderr, "qm471: cannot open a window (%s)\n", why.toLocal8Bit().constData());
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  // Before the window library takes the display: these need none.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("qm471 1.0\n");
      return 0;
    }
  }
  if (!DisplayNamed(argc, argv)) {
    std::fprintf(stderr, "qm471: no display to show the window on (DISPLAY is not set); qm471d runs without one\n");
    return 1;
  }
  qInstallMessageHandler(OnQtMessage);
  // Qt takes its own options; the program reads no other argument.
  QApplication app(argc, argv);
  qInstallMessageHandler(nullptr);
  for (const QString& message : openingMessages) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  tmex::Driver driver;
  return RunProgram(driver);
}
