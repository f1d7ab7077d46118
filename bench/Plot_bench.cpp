// qm471-plot on a generated week (2,000,000 rows, every tick changed, seven
// daily files): the time to the first picture and its peak memory, beside
// gnuplot (pngcairo, four "with lines" series) drawing the same week in the
// same run, each a process of its own; the redraw time while zooming in and
// out, and the time from a row's writing to its picture while following, in
// process; and beside the week, a record of 400,000 rows in which a fault
// and a reading alternate, 200,000 stretches.
// Usage: bench_plot [ROWS, default 2000000] [--without-gnuplot]

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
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
#include "plot/Follow.h"
#include "plot/Plot.h"
#include "Spawn.h"

namespace {

namespace fs = std::filesystem;

struct Run {
  double seconds = 0;
  long peakKiB = 0;
  int status = -1;
};

Run Measure(const std::vector<std::string>& args) {
  const auto started = std::chrono::steady_clock::now();
  const pid_t pid = Spawn(args);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  Run r;
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  r.peakKiB = usage.ru_maxrss;
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Seven daily files of a monitor's record, every tick changed, and the same
// week as gnuplot's data and script. The rows written.
long WriteWeek(const fs::path& dir, long rows) {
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
  std::ofstream(dir / "week.gp") << "set terminal pngcairo size 1600,800\nset output '" << (dir / "gnuplot.png").string()
                                 << "'\nset xdata time\nset timefmt '%s'\nplot '" << (dir / "all.dat").string()
                                 << "' using 1:2 with lines, '' using 1:3 with lines, '' using 1:4 with lines, '' using 1:5 with lines\n";
  return perDay * 7;
}

// A record of faults that come and go at every other tick (an adapter on a
// bad cable): `rows` rows, fault and reading by turns, in one file; the
// stretches it draws are half its rows.
void WriteAlternating(const fs::path& dir, long rows) {
  fs::create_directories(dir);
  const auto start = std::chrono::system_clock::from_time_t(1797033600);
  std::ofstream f(dir / "QM471log-20261214-000000.csv");
  f << kLogHeader << "\n";
  for (long i = 0; i < rows; ++i) {
    const auto t = start + std::chrono::milliseconds(300 * i);
    const LogRow row = i % 2 == 0 ? LogRow{LogRow::Event::kFault, {}, {}, "page CRC wrong"}
                                  : LogRow{LogRow::Event::kReading,
                                           {int32_t(i % 256), int32_t((i * 3) % 256), 100, 200},
                                           {'M', 'M', 'M', 'M'},
                                           {}};
    f << FormatRow(row, t) << "\n";
  }
}

void FirstPictures(const fs::path& dir, bool gnuplot) {
  const Run ours = Measure({QM471_PLOT, dir.string(), "--png", (dir / "qm471.png").string(), "--size", "1600x800"});
  const Run theirs = gnuplot ? Measure({"gnuplot", (dir / "week.gp").string()}) : Run{};
  std::printf("qm471-plot --png   %6.2f s to the picture, peak RSS %6.0f MB (status %d)\n", ours.seconds,
              ours.peakKiB / 1024.0, ours.status);
  std::printf("gnuplot pngcairo   %6.2f s to the picture, peak RSS %6.0f MB (status %d)\n", theirs.seconds,
              theirs.peakKiB / 1024.0, theirs.status);
}

double Redraw(QCustomPlot& plot) {
  const auto t0 = std::chrono::steady_clock::now();
  plot.replot(QCustomPlot::rpImmediateRefresh);
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Redraws while zooming: the whole week, a day, an hour and back, after
// the first (which lays the picture out).
void Zooming(QCustomPlot& plot, plot::Chart& chart) {
  const double from = chart.Data().First();
  chart.Show();
  std::printf("first redraw of the week: %.1f ms\n", Redraw(plot));
  const std::vector<double> spans{7 * 86400.0, 86400.0, 3600.0, 600.0, 3600.0, 86400.0, 7 * 86400.0};
  double worst = 0, total = 0;
  for (double span : spans) {
    plot.xAxis->setRange(from, from + span);
    const double ms = Redraw(plot);
    std::printf("  %8.0f s in view: %5.1f ms\n", span, ms);
    worst = std::max(worst, ms);
    total += ms;
  }
  std::printf("redraw while zooming (week, day, hour, 10 min and back): mean %.1f ms, longest %.1f ms\n",
              total / static_cast<double>(spans.size()), worst);
}

// Following: a row appended to the last day's file, noticed by inotify,
// read and drawn with the week in view; from the write to the picture.
void Following(const fs::path& dir, QCustomPlot& plot, plot::Chart& chart) {
  const fs::path last = plot::RecordFiles(dir).back();
  plot::Follower follower({dir}, true);
  plot::Series series;
  follower.Read(series, [&](plot::Series& s) { s = plot::Series{}; });  // the week is drawn already
  double lastAt = chart.Data().End();
  double worst = 0, total = 0;
  constexpr int kRows = 20;
  for (int i = 0; i < kRows; ++i) {
    lastAt += 0.3;
    const LogRow row{LogRow::Event::kReading, {i, i, i, i}, {'S', 'S', 'S', 'S'}, {}};
    const auto t0 = std::chrono::steady_clock::now();
    std::ofstream(last, std::ios::app) << FormatRow(row, std::chrono::system_clock::time_point(
                                                             std::chrono::milliseconds(std::llround(lastAt * 1000))))
                                       << "\n";
    QEventLoop wait;
    QObject::connect(&follower, &plot::Follower::Grew, &wait, &QEventLoop::quit);
    wait.exec();
    follower.Read(series, [&](plot::Series& s) { chart.Take(s); });
    chart.Show();
    plot.replot(QCustomPlot::rpImmediateRefresh);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    worst = std::max(worst, ms);
    total += ms;
  }
  std::printf("following, a row written to its picture with the week in view: mean %.1f ms, longest %.1f ms "
              "(of it 20 ms gathering a burst of notices)\n",
              total / kRows, worst);
}

}  // namespace

int main(int argc, char** argv) {
  const long rows = argc > 1 ? std::atol(argv[1]) : 2000000;
  const bool gnuplot = !(argc > 2 && std::string(argv[2]) == "--without-gnuplot");
  const fs::path dir = fs::temp_directory_path() / ("qm471-bench-plot-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("%ld rows in seven files\n", WriteWeek(dir, rows));
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  FirstPictures(dir, gnuplot);
  // Beside the week: as many stretches as there are readings.
  const fs::path stretches = dir / "alternating";
  constexpr long kAlternating = 400000;
  WriteAlternating(stretches, kAlternating);
  const Run alternating =
      Measure({QM471_PLOT, stretches.string(), "--png", (stretches / "qm471.png").string(), "--size", "1600x800"});
  std::printf("qm471-plot --png   %6.2f s to the picture, peak RSS %6.0f MB (status %d): %ld rows, fault and "
              "reading by turns\n",
              alternating.seconds, alternating.peakKiB / 1024.0, alternating.status, kAlternating);

  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  QCustomPlot plot;
  plot.resize(1600, 800);
  plot::Chart chart(plot, Settings{});
  plot::Series series;
  for (const fs::path& file : plot::RecordFiles(dir)) {
    plot::ReadRecord(file, series);
    chart.Take(series);
  }
  Zooming(plot, chart);
  Following(dir, plot, chart);
  fs::remove_all(dir);
  return 0;
}
