// The running program on the simulated converter (bus timing on): start-up
// from process start to the window shown, beside a minimal Qt Widgets window
// timed the same way in the same run (and once more with the simulated
// converter's bus time left out, beside a minimal window with one label, to
// show what the rest costs), and CPU use with the log off and on.
// Usage: bench_program [SECONDS]   (SECONDS for each CPU run, default 30)

#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "MainWindow.h"
#include "app/Program.h"
#include "tmex/Driver.h"
#include "tmex/net/BusClock.h"
#include "ui/QM471u1.h"

namespace {

long long MonotonicNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Prints the monotonic time at which a window is first shown, then ends.
class ShownReporter final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->isWindow() && !reported_) {
      reported_ = true;
      std::printf("%lld\n", MonotonicNanos());
      std::fflush(stdout);
      QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
    }
    return false;
  }

 private:
  bool reported_ = false;
};

int Child(int argc, char** argv, const std::string& mode) {
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  ShownReporter reporter;
  app.installEventFilter(&reporter);
  if (mode == "--minimal" || mode == "--minimal-label") {
    QWidget window;
    window.resize(468, 381);
    // One line of text: what every window with a caption pays for the font
    // database, which the empty window never loads.
    std::optional<QLabel> label;
    if (mode == "--minimal-label") {
      label.emplace("QM471", &window);
      label->adjustSize();
    }
    window.show();
    return QApplication::exec();
  }
  // Without bus time the wire's clock only counts: the set-up takes no time.
  tmex::Driver driver(mode == "--program-no-bus-time" ? std::make_shared<tmex::net::VirtualClock>()
                                                      : std::shared_ptr<tmex::net::BusClock>{});
  RunProgram(driver);  // the real start-up, then the window; ends once shown
  (void)argc;
  return 0;
}

// Process start (just before the exec) to the window shown, median of runs.
double StartUpMillis(const char* self, const char* mode, int runs) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    QProcess child;
    const long long launched = MonotonicNanos();
    child.start(QString::fromLocal8Bit(self), {QString::fromLatin1(mode)});
    if (!child.waitForFinished(20000)) return -1;
    const long long shown = child.readAllStandardOutput().trimmed().toLongLong();
    times.push_back(static_cast<double>(shown - launched) / 1e6);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// CPU over `seconds` of the running program, the log off or on.
double CpuPercent(int seconds, bool logOn, char** argv) {
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  tmex::Driver driver;
  double cpuAtStart = 0, percent = 0;
  std::chrono::steady_clock::time_point wallAtStart;
  QTimer::singleShot(1000, [&] {  // past start-up and the first readings
    TQM471f1* w = MainWindow();
    if (logOn) w->buLog()->click();
    cpuAtStart = CpuSeconds();
    wallAtStart = std::chrono::steady_clock::now();
    QTimer::singleShot(seconds * 1000, [&, w] {
      const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallAtStart).count();
      percent = 100.0 * (CpuSeconds() - cpuAtStart) / wall;
      w->close();
    });
  });
  RunProgram(driver);
  return percent;
}

}  // namespace

int main(int argc, char** argv) {
  if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (chdir(QM471_DEMO_DIR) != 0) return 1;
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "--minimal" || mode == "--minimal-label" || mode == "--program" ||
      mode == "--program-no-bus-time") {
    return Child(argc, argv, mode);
  }
  if (mode == "--cpu-off" || mode == "--cpu-on") {
    const int seconds = argc > 2 ? std::stoi(argv[2]) : 30;
    std::printf("%.3f\n", CpuPercent(seconds, mode == "--cpu-on", argv));
    return 0;
  }
  const int seconds = argc > 1 ? std::stoi(argv[1]) : 30;

  QCoreApplication core(argc, argv);
  const QByteArray selfPath = QCoreApplication::applicationFilePath().toLocal8Bit();
  const char* self = selfPath.constData();
  constexpr int kRuns = 9;
  StartUpMillis(self, "--minimal", 2);  // warm the caches for both
  StartUpMillis(self, "--program", 2);
  const double minimal = StartUpMillis(self, "--minimal", kRuns);
  const double program = StartUpMillis(self, "--program", kRuns);
  const double noBusTime = StartUpMillis(self, "--program-no-bus-time", kRuns);
  const double withLabel = StartUpMillis(self, "--minimal-label", kRuns);
  std::printf("process start to window shown (median of %d): QM471 %.1f ms, minimal Qt window %.1f ms, ratio %.2f\n",
              kRuns, program, minimal, program / minimal);
  std::printf("  without the simulated converter's bus time: QM471 %.1f ms, ratio %.2f\n", noBusTime,
              noBusTime / minimal);
  std::printf("  minimal Qt window with one label (loads the font database): %.1f ms; QM471 without bus time %.2f of it\n",
              withLabel, noBusTime / withLabel);
  for (const char* run : {"--cpu-off", "--cpu-on"}) {
    QProcess child;
    child.start(QString::fromLocal8Bit(self), {QString::fromLatin1(run), QString::number(seconds)});
    child.waitForFinished((seconds + 30) * 1000);
    std::printf("CPU over %d s with the log %s: %s%% of one core\n", seconds,
                std::string(run) == "--cpu-on" ? "on" : "off",
                child.readAllStandardOutput().trimmed().constData());
  }
  return 0;
}
