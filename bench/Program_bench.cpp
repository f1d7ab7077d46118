// The running program on the simulated converter (bus timing on) with the
// log on: CPU use as a fraction of one core over a run, and the time from
// process start to the first tick. Usage: bench_program [SECONDS]

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "app/Program.h"
#include "tmex/Driver.h"
#include "ui/QM471u1.h"

namespace {

double ProcessAgeSeconds() {
  std::ifstream stat("/proc/self/stat");
  std::string field;
  for (int i = 0; i < 21 && stat >> field; ++i) {
  }
  long long startTicks = 0;
  stat >> startTicks;
  std::ifstream uptimeFile("/proc/uptime");
  double uptime = 0;
  uptimeFile >> uptime;
  return uptime - static_cast<double>(startTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TQM471f1* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* form = dynamic_cast<TQM471f1*>(w)) return form;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  const int seconds = argc > 1 ? std::stoi(argv[1]) : 60;
  if (chdir(QM471_DEMO_DIR) != 0) return 1;
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  tmex::Driver driver;

  double firstTick = -1;
  double cpuAtStart = 0;
  std::chrono::steady_clock::time_point wallAtStart;
  QTimer::singleShot(0, [&] {
    TQM471f1* w = MainWindow();
    QObject::connect(w->RadioButton1, &QRadioButton::toggled, [&, w] {
      if (firstTick < 0) {
        firstTick = ProcessAgeSeconds();
        w->buLog->click();
        cpuAtStart = CpuSeconds();
        wallAtStart = std::chrono::steady_clock::now();
        QTimer::singleShot(seconds * 1000, [w] { w->close(); });
      }
    });
  });
  RunProgram(driver);
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wallAtStart).count();
  std::printf("process start to first tick: %.3f s\n", firstTick);
  std::printf("CPU over %.1f s with the log on: %.2f%% of one core\n", wall,
              100.0 * (CpuSeconds() - cpuAtStart) / wall);
  return 0;
}
