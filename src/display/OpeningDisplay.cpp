#include "display/OpeningDisplay.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* openingProgram = "";
QStringList openingMessages;

// A platform that cannot start is a few warnings, a fatal message and an
// abort.
void OnQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    openingMessages << message;
    return;
  }
  // The earliest kept message is given as the reason; without one, the fatal message's first line
  // serves.
  const QString why = openingMessages.isEmpty() ? message.section('\n', 0, 0) : openingMessages.front();
  std::fprintf(stderr, "%s: cannot open a window (%s)\n", openingProgram, why.toLocal8Bit().constData());
  // Leaves before Qt can abort, running no destructors or exit handlers.
  std::_Exit(1);
}

}  // namespace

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

void BeginOpeningDisplay(const char* program) {
  openingProgram = program;
  qInstallMessageHandler(OnQtMessage);
}

void EndOpeningDisplay() {
  qInstallMessageHandler(nullptr);
  for (const QString& message : openingMessages) {
    // Without a login session's runtime folder (a terminal by ssh, cron,
    // --png), Qt takes one of its own: nothing a user need do about.
    if (message.startsWith("QStandardPaths: XDG_RUNTIME_DIR not set")) continue;
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
  openingMessages.clear();
}
