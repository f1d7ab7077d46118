// qm471-plot: a picture of the monitor's record, the four channels over time.

#include <QApplication>
#include <QDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <qcustomplot.h>
#include <string>
#include <vector>

#include "Follow.h"
#include "display/OpeningDisplay.h"
#include "Plot.h"
#include "TrendWindow.h"
#include "core/Utf8Locale.h"
#include "core/Version.h"

namespace {

constexpr const char* kUsage =
    "Usage: qm471-plot [FILE.csv... | FOLDER] [--png OUT --size WxH [--from T --to T]]\n"
    "Draws the four channels of QM471's record files (every record in FOLDER,\n"
    "default ~/QM471) against local time, and follows them as they grow.\n"
    "--png renders the picture into OUT without a display; T is a record's\n"
    "time (2026-12-24T14:03:12.345+01:00) or seconds since the epoch.\n"
    "In the window: 1-5 time range presets, + and - zoom, PgUp and PgDn pan,\n"
    "Left and Right move the cursor, End follows new rows again, Home shows all.\n";

bool Time(const char* text, double& seconds) {
  if (plot::ParseTime(text, seconds)) return true;
  char* end = nullptr;
  seconds = std::strtod(text, &end);
  return end != text && *end == '\0';
}

struct Options {
  std::vector<std::string> inputs;
  std::string png;
  int width = 1200, height = 600;
  double from = 0, to = 0;
};

// The options, or the exit status when the program ends here.
std::optional<int> ParseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "qm471-plot: %s needs a value (see --help)\n", name);
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--version") {
      std::printf("qm471-plot %s\n", kQm471Version);
      return 0;
    } else if (arg == "--png") {
      o.png = value("--png");
    } else if (arg == "--size") {
      if (std::sscanf(value("--size"), "%dx%d", &o.width, &o.height) != 2 || o.width < 50 || o.height < 50 ||
          o.width > 20000 || o.height > 20000) {
        std::fprintf(stderr, "qm471-plot: --size needs WIDTHxHEIGHT, as 1200x600\n");
        return 2;
      }
    } else if (arg == "--from" || arg == "--to") {
      double& t = arg == "--from" ? o.from : o.to;
      if (!Time(value(arg.c_str()), t)) {
        std::fprintf(stderr, "qm471-plot: %s needs a time\n", arg.c_str());
        return 2;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "qm471-plot: unknown option \"%s\" (see --help)\n", arg.c_str());
      return 2;
    } else {
      o.inputs.push_back(arg);
    }
  }
  if (o.inputs.empty()) {
    // The folder the monitor's menu entry records in; made, so that a record
    // begun later is followed.
    o.inputs.push_back(QDir::homePath().toStdString() + "/QM471");
    std::error_code ignored;
    std::filesystem::create_directories(o.inputs.back(), ignored);
  }
  return std::nullopt;
}

// The picture alone: each file read to its end once, drawn at the size asked.
int DrawPng(plot::Follower& follower, const Settings& settings, const Options& o) {
  QCustomPlot picture;
  plot::Chart chart(picture, settings);
  plot::Series series;
  follower.Read(series, [&](plot::Series& s) { chart.Take(s); });
  for (const std::string& problem : series.problems) std::fprintf(stderr, "qm471-plot: %s\n", problem.c_str());
  chart.Show(o.from, o.to);
  // The points for this size are chosen as a redraw begins.
  picture.resize(o.width, o.height);
  picture.replot();
  if (!picture.savePng(QString::fromStdString(o.png), o.width, o.height)) {
    std::fprintf(stderr, "qm471-plot: cannot write %s\n", o.png.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  UseUtf8Locale();
  Options o;
  if (const auto status = ParseOptions(argc, argv, o)) return *status;
  if (o.png.empty() && !DisplayNamed(argc, argv)) {
    std::fprintf(stderr, "qm471-plot: no display to show the window on (DISPLAY is not set); --png draws without one\n");
    return 1;
  }
  // The picture alone needs no display.
  if (!o.png.empty() && std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);

  int qtArgc = 1;
  BeginOpeningDisplay("qm471-plot");
  QApplication app(qtArgc, argv);
  EndOpeningDisplay();
  // The picture alone reads each file to its end once; the window follows them.
  plot::Follower follower(std::vector<std::filesystem::path>(o.inputs.begin(), o.inputs.end()), o.png.empty());
  Settings settings;
  std::string refusal;
  if (!ReadSettings(follower.Folder() / kSettingsFileName, settings, refusal)) {
    // The picture goes on without the names.
    std::fprintf(stderr, "qm471-plot: %s; the channels are drawn under their letters\n",
                 RefusalReason(refusal).c_str());
    settings = Settings{};
  }
  if (!o.png.empty()) return DrawPng(follower, settings, o);
  plot::TrendWindow window(follower, settings);
  if (o.from != 0 || o.to != 0) window.Picture().xAxis->setRange(o.from, o.to > o.from ? o.to : o.from + 3600);
  window.resize(o.width, o.height);
  window.show();
  return QApplication::exec();
}
