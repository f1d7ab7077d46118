// qm471-plot on a generated week (2,000,000 rows, every tick changed, seven
// daily files): the time to the first picture and its peak memory, beside
// gnuplot (pngcairo, four "with lines" series) drawing the same week in the
// same run, each a process of its own; and the redraw time while zooming in
// and out, in process.
// Usage: bench_plot [ROWS, default 2000000]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <qcustomplot.h>
#include <string>
#include <vector>

#include "monitor/LogFile.h"
#include "qm471-plot/Plot.h"

namespace {

namespace fs = std::filesystem;

struct Run {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

Run Measure(const std::vector<std::string>& args) {
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::freopen("/dev/null", "w", stderr);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  r.peakKiB = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 2000000;
  const fs::path dir = fs::temp_directory_path() / ("qm471-bench-plot-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const long perDay = rows / 7;
  const auto start = std::chrono::system_clock::from_time_t(1797033600);  // 2026-12-14 00:00 UTC
  std::ofstream all(dir / "all.dat");
  for (int day = 0; day < 7; ++day) {
    const auto dayStart = start + std::chrono::hours(24 * day);
    std::ofstream f(dir / ("QM471log-202612" + std::to_string(14 + day) + "-000000.csv"));
    f << kLogHeader << "\n";
    for (long i = 0; i < perDay; ++i) {
      const auto t = dayStart + std::chrono::milliseconds(300 * i);
      const LogRow row{LogRow::Event::kReading,
                       {int32_t((i * 7) % 256), int32_t((i * 3) % 256), int32_t((i * 5) % 256), int32_t((i * 11) % 256)},
                       {'M', 'M', 'M', 'M'},
                       {}};
      f << FormatRow(row, t) << "\n";
      const double secs = std::chrono::duration<double>(t.time_since_epoch()).count();
      all << static_cast<long long>(secs) << " " << row.counts[0] * 0.02 << " " << row.counts[1] * 0.02 << " "
          << row.counts[2] * 0.02 << " " << row.counts[3] * 0.02 << "\n";
    }
  }
  all.close();
  std::ofstream(dir / "week.gp") << "set terminal pngcairo size 1600,800\nset output '" << (dir / "gnuplot.png").string()
                                 << "'\nset xdata time\nset timefmt '%s'\nplot '" << (dir / "all.dat").string()
                                 << "' using 1:2 with lines, '' using 1:3 with lines, '' using 1:4 with lines, '' using 1:5 with lines\n";

  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const Run ours = Measure({QM471_PLOT, dir.string(), "--png", (dir / "qm471.png").string(), "--size", "1600x800"});
  const Run theirs = Measure({"gnuplot", (dir / "week.gp").string()});
  std::printf("%ld rows in seven files\n", perDay * 7);
  std::printf("qm471-plot --png   %6.2f s to the picture, peak RSS %6.0f MB (status %d)\n", ours.seconds,
              ours.peakKiB / 1024.0, ours.status);
  std::printf("gnuplot pngcairo   %6.2f s to the picture, peak RSS %6.0f MB (status %d)\n", theirs.seconds,
              theirs.peakKiB / 1024.0, theirs.status);

  // Redraws while zooming: the whole week, a day, an hour and back.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QCustomPlot plot;
  plot.resize(1600, 800);
  const plot::Series series = plot::ReadRecords(plot::RecordFiles(dir));
  plot::Draw(plot, series, Settings{});
  const double from = series.t.front();
  std::vector<double> spans{7 * 86400.0, 86400.0, 3600.0, 600.0, 3600.0, 86400.0, 7 * 86400.0};
  double worst = 0, total = 0;
  for (double span : spans) {
    plot.xAxis->setRange(from, from + span);
    const auto t0 = std::chrono::steady_clock::now();
    plot.replot(QCustomPlot::rpImmediateRefresh);
    plot.toPixmap(1600, 800);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    worst = std::max(worst, ms);
    total += ms;
  }
  std::printf("redraw while zooming (week, day, hour, 10 min and back): mean %.1f ms, longest %.1f ms\n",
              total / static_cast<double>(spans.size()), worst);
  fs::remove_all(dir);
  return 0;
}
