// qm471-plot: a picture of the monitor's record, the four channels over time.

#include <QApplication>
#include <QDir>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <qcustomplot.h>
#include <string>
#include <vector>

#include "Follow.h"
#include "display/OpeningDisplay.h"
#include "Plot.h"
#include "TrendWindow.h"
#include "core/Utf8Locale.h"
#include "config/IniFile.h"
#include "config/SafeInput.h"
#include "core/ConverterId.h"
#include "core/Version.h"
#include "tmex/Rom.h"

namespace {

constexpr const char* kUsage =
    "Usage: qm471-plot [FILE.csv... | FOLDER] [--converter NAME]\n"
    "                  [--png OUT --size WxH [--from T --to T]]\n"
    "Draws the four channels of QM471's record files (every record in FOLDER,\n"
    "default ~/QM471) against local time, and follows them as they grow.\n"
    "--converter draws the records of qm471.conf's [converter NAME] in place of\n"
    "those of the converter of QM471ini.txt; the window opens the others beside.\n"
    "--png renders the picture into OUT without a display; T is now, ISO 8601\n"
    "(2026-12-24T14:03, 2026-12-24T14:03:12Z, 2026-12-24T14:03:12.345+01:00;\n"
    "local time without a zone) or seconds since the epoch.\n"
    "In the window: 1-5 time range presets, + and - zoom, PgUp and PgDn pan,\n"
    "Left and Right move the cursor, End follows new rows again, Home shows all.\n";

double Now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

struct Options {
  std::vector<std::string> inputs;
  std::string converter;  // empty: the converter of QM471ini.txt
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
    } else if (arg == "--converter") {
      o.converter = value("--converter");
      if (!ConverterName(o.converter)) {
        std::fprintf(stderr, "qm471-plot: --converter needs the name of a [converter] section of qm471.conf, "
                             "letters, digits, - and _\n");
        return 2;
      }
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
      const char* text = value(arg.c_str());
      if (!plot::ParseUserTime(text, Now(), t)) {
        std::fprintf(stderr,
                     "qm471-plot: %s needs a time: now, 2026-12-24T14:03:12 (local), with Z or +01:00 after it, "
                     "or seconds since the epoch; not \"%s\"\n",
                     arg.c_str(), text);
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

// Whose the files given are, as their first lines say, into o.converter:
// the picture is drawn with that converter's names and scales. Files of two
// converters, or not of the one --converter names, are refused (status 2).
std::optional<int> TakeFilesConverter(Options& o, bool converterGiven) {
  std::optional<std::pair<std::string, std::string>> whose;  // file, converter
  auto named = [](const std::string& converter) {
    return converter.empty() ? std::string("the converter of QM471ini.txt") : "the converter " + converter;
  };
  for (const std::string& input : o.inputs) {
    if (!std::filesystem::is_regular_file(input)) continue;
    const std::optional<std::string> converter = plot::RecordConverter(input);
    if (!converter) continue;  // the reader says why
    if (whose && whose->second != *converter) {
      std::fprintf(stderr, "qm471-plot: %s is a record of %s and %s one of %s: a picture is of one converter\n",
                   whose->first.c_str(), named(whose->second).c_str(), input.c_str(), named(*converter).c_str());
      return 2;
    }
    if (converterGiven && *converter != o.converter) {
      std::fprintf(stderr, "qm471-plot: %s is a record of %s, not of the converter %s\n", input.c_str(),
                   named(*converter).c_str(), o.converter.c_str());
      return 2;
    }
    whose = {input, *converter};
  }
  if (whose) o.converter = whose->second;
  return std::nullopt;
}

// The converter line 4 of a QM471ini.txt names, where there is one.
// The converter line 4 of a QM471ini.txt names, where there is one; read
// as the programs read it (a regular file of its size, never a FIFO).
std::optional<std::array<uint8_t, 8>> IniFileConverter(const std::filesystem::path& file) {
  std::string text, why;
  if (!ReadSmallFile(file, kIniFileMaxBytes, text, why)) return std::nullopt;
  const std::vector<std::string> lines = SplitLines(text);
  if (lines.size() < 4 || lines[3].rfind(kIdPrefix, 0) != 0 || lines[3].size() != kIdPrefix.size() + 16) {
    return std::nullopt;
  }
  return tmex::RomFromText(lines[3].substr(kIdPrefix.size()));
}

std::string Inputs(const Options& o) {
  std::string text;
  for (const std::string& input : o.inputs) text += (text.empty() ? "" : ", ") + input;
  return text;
}

// The picture alone: each file read to its end once, drawn at the size asked.
int DrawPng(plot::Follower& follower, const Settings& settings, const Options& o) {
  QCustomPlot picture;
  const std::string name = !o.converter.empty() ? o.converter : settings.firstName;
  plot::Chart chart(picture, settings,
                    "QM471: " + (name.empty() ? std::string("the converter of QM471ini.txt") : name));
  plot::Series series;
  std::size_t rows = 0;
  follower.Read(series, [&](plot::Series& s) {
    rows += s.t.size();
    chart.Take(s);
  });
  for (const std::string& problem : series.problems) std::fprintf(stderr, "qm471-plot: %s\n", problem.c_str());
  if (rows == 0) {
    std::fprintf(stderr, "qm471-plot: no readings of %s in %s; no picture written\n",
                 o.converter.empty() ? "the converter of QM471ini.txt" : ("the converter " + o.converter).c_str(),
                 Inputs(o).c_str());
    return 1;
  }
  // A log being written is drawn up to now, its last values held: a live
  // record does not look as if it ended at its last row.
  const double now = Now();
  if (chart.Running(now)) chart.SetNow(now);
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

// The settings a converter's picture is drawn with: its own channels'
// names, or the letters for one that qm471.conf does not name.
Settings ForConverter(Settings settings, const std::string& converter) {
  if (converter.empty()) return settings;
  settings.channels = ChannelSettings{{{"A"}, {"B"}, {"C"}, {"D"}}};
  for (const ConverterSetting& c : settings.converters) {
    if (c.name == converter) settings.channels = c.channels;
  }
  return settings;
}

// The trend windows open, one per converter, each with its follower.
class Windows {
 public:
  Windows(const Options& o, const Settings& settings) : options_(o), settings_(settings) {}
  // The converter's window, made if it is not open yet, and brought up.
  void Open(const std::string& converter) {
    for (Shown& open : shown_) {
      if (open.converter == converter) {
        open.window->raise();
        open.window->activateWindow();
        return;
      }
    }
    Shown& open = shown_.emplace_back();
    open.converter = converter;
    open.follower = std::make_unique<plot::Follower>(
        std::vector<std::filesystem::path>(options_.inputs.begin(), options_.inputs.end()), true, converter);
    open.window = std::make_unique<plot::TrendWindow>(*open.follower, ForConverter(settings_, converter), converter);
    if (options_.from != 0 || options_.to != 0) {
      open.window->Picture().xAxis->setRange(options_.from, options_.to > options_.from ? options_.to : options_.from + 3600);
    }
    if (!settings_.converters.empty()) {
      std::vector<std::string> names{""};
      for (const ConverterSetting& c : settings_.converters) names.push_back(c.name);
      open.window->OfferConverters(names, [this](const std::string& name) { Open(name); });
    }
    open.window->resize(options_.width, options_.height);
    if (shown_.size() > 1) {
      // Beside the one before: two converters side by side.
      const QWidget& before = *shown_[shown_.size() - 2].window;
      open.window->move(before.x() + 40, before.y() + 40);
    }
    open.window->show();
  }

 private:
  struct Shown {
    std::string converter;
    std::unique_ptr<plot::Follower> follower;
    std::unique_ptr<plot::TrendWindow> window;
  };
  const Options& options_;
  const Settings& settings_;
  std::deque<Shown> shown_;
};

}  // namespace

// qm471.conf beside the records, with the converter of a QM471ini.txt
// beside them named by a section with its ID (its files are the first's).
// A refusal is said, and the picture goes on without the names.
Settings SettingsBeside(const std::filesystem::path& folder, const std::string& converter) {
  Settings settings;
  std::string refusal;
  const std::filesystem::path file = folder / kSettingsFileName;
  if (!ReadSettings(file, settings, refusal)) {
    std::fprintf(stderr, "qm471-plot: %s; the channels are drawn under their letters\n", RefusalReason(refusal).c_str());
    return Settings{};
  }
  if (const auto rom = IniFileConverter(folder / kIniFileName)) {
    if (std::string twice = TakeFirstConverter(file, settings, *rom); !twice.empty()) {
      std::fprintf(stderr, "qm471-plot: %s; the channels are drawn under their letters\n", RefusalReason(twice).c_str());
      return Settings{};
    }
  }
  if (!converter.empty() && converter != settings.firstName && std::filesystem::exists(file) &&
      std::none_of(settings.converters.begin(), settings.converters.end(),
                   [&converter](const ConverterSetting& c) { return c.name == converter; })) {
    std::fprintf(stderr, "qm471-plot: %s has no [converter %s]; its channels are drawn under their letters\n",
                 file.c_str(), converter.c_str());
  }
  return settings;
}

int main(int argc, char** argv) {
  UseUtf8Locale();
  Options o;
  if (const auto status = ParseOptions(argc, argv, o)) return *status;
  const Settings settings = SettingsBeside(
      plot::Follower::InputsFolder(std::vector<std::filesystem::path>(o.inputs.begin(), o.inputs.end())), o.converter);
  // The first converter by its section's name: its files are QM471log-….
  if (!o.converter.empty() && o.converter == settings.firstName) o.converter.clear();
  if (const auto status = TakeFilesConverter(o, !o.converter.empty())) return *status;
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
  // The picture alone reads each file to its end once; each window follows
  // its own.
  plot::Follower follower(std::vector<std::filesystem::path>(o.inputs.begin(), o.inputs.end()), false, o.converter);
  if (!o.png.empty()) return DrawPng(follower, ForConverter(settings, o.converter), o);
  Windows windows(o, settings);
  windows.Open(o.converter);
  return QApplication::exec();
}
