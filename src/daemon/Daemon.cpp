#include "daemon/Daemon.h"

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <optional>

#include "config/Settings.h"
#include "core/Version.h"
#include "daemon/JournalToolkit.h"
#include "daemon/Notifier.h"
#include "http/HttpServer.h"
#include "monitor/Monitor.h"
#include "mqtt/Publisher.h"
#include "onewire/LX207ba.h"
#include "start/DriverBinding.h"
#include "start/EndSignals.h"
#include "start/MonitorStart.h"
#include "tmex/ResultCodes.h"
#include "tmex/adapters/Adapters.h"

namespace {

constexpr const char* kUsage =
    "Usage: qm471d [--config-dir DIR]\n"
    "Reads a DS2450 on a 1-Wire net every 300 ms and records each changed reading\n"
    "in a CSV file a day in the working folder, without a window.\n"
    "\n"
    "  -c, --config-dir DIR  read QM471ini.txt and qm471.conf from DIR\n"
    "                        (default: the working folder)\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "SIGTERM or SIGINT ends it; SIGHUP reads qm471.conf again and goes on in a new\n"
    "record file.\n";

// Nothing to show: the record, the journal and systemd's status are the
// service's window.
class DaemonView final : public MonitorView {
 public:
  void ShowReading(int, const std::string&) override {}
  void AppendLog(const std::string&) override {}
  void ClearLog() override {}
  void Wink() override {}
  void SetLogCaption(const std::string&) override {}
  void ShowRecord(const std::filesystem::path& file) override {
    if (!file.empty()) JournalToolkit::Say(JournalToolkit::kInfo, "Recording to " + file.string());
  }
};

// The converters of qm471.conf's [converter] sections, after the one of
// QM471ini.txt, in the file's order.
void AddFurther(Monitor& monitor, const Settings& settings) {
  for (const ConverterSetting& c : settings.converters) {
    monitor.Add({c.idText, c.name, c.channels}, c.rom,
                "in [converter " + c.name + "] of " + std::string(kSettingsFileName));
  }
}

// The same converters under the same names: their channels may change on
// a reload, and where their sections stand in the file.
bool SameConverters(const Settings& a, const Settings& b) {
  if (a.converters.size() != b.converters.size()) return false;
  for (std::size_t i = 0; i < a.converters.size(); ++i) {
    if (a.converters[i].name != b.converters[i].name || a.converters[i].rom != b.converters[i].rom) return false;
  }
  return true;
}

// The HTTP server of [http], serving every converter the monitor reads and
// the record files of the working folder; none without the section, or
// when it cannot listen (said, and the readings go on).
std::unique_ptr<http::HttpServer> ServeHttp(const Settings& settings, Monitor& monitor) {
  if (!settings.http.enabled) return nullptr;
  auto server = std::make_unique<http::HttpServer>(settings.http, monitor.Described(),
                                                   std::filesystem::current_path(), kQm471Version);
  std::string why;
  if (!server->Start(why)) {
    JournalToolkit::Say(JournalToolkit::kError, "qm471.conf: " + why + "; the readings go on without it.");
    return nullptr;
  }
  JournalToolkit::Say(JournalToolkit::kInfo, "Serving the readings over HTTP" +
                                                 std::string(settings.http.certFile.empty() ? "" : "S") + " on " +
                                                 (settings.http.address.find(':') != std::string::npos
                                                      ? "[" + settings.http.address + "]"
                                                      : settings.http.address) +
                                                 ":" + std::to_string(settings.http.port));
  return server;
}

// "4 s", "1 min 4 s", "2 h 5 min": how long something lasted, to the
// second.
std::string Lasted(std::chrono::nanoseconds span) {
  const long long seconds = std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(span).count());
  if (seconds < 60) return std::to_string(seconds) + " s";
  if (seconds < 3600) {
    return std::to_string(seconds / 60) + " min" + (seconds % 60 ? " " + std::to_string(seconds % 60) + " s" : "");
  }
  const long long minutes = (seconds / 60) % 60;
  return std::to_string(seconds / 3600) + " h" + (minutes ? " " + std::to_string(minutes) + " min" : "");
}

// One line when a converter that was told as not answering answers again,
// with how long its readings were dropped.
class AnswersAgain final : public ReadingConsumer {
 public:
  explicit AnswersAgain(Monitor& monitor) : monitor_(monitor) {}
  void Take(const Reading& reading) override {
    if (reading.place >= away_.size()) away_.resize(reading.place + 1);
    Away& away = away_[reading.place];
    if (!reading.intact) {
      if (!away.since) away.since = reading.mono;
      away.unanswered = away.unanswered || reading.dropped == DropReason::kNoAnswer;
      return;
    }
    if (away.since && away.unanswered) {
      const auto described = monitor_.Described();
      const std::string named =
          reading.place < described.size() ? described[reading.place].Named() : IdaText(reading.converter);
      JournalToolkit::Say(JournalToolkit::kInfo,
                          "The converter " + named + " answers again, after " + Lasted(reading.mono - *away.since) +
                              " without a reading.");
    }
    away = {};
  }

 private:
  struct Away {
    std::optional<std::chrono::nanoseconds> since;  // the stretch's first dropped reading
    bool unanswered = false;                        // told as not answering in it
  };
  Monitor& monitor_;
  std::vector<Away> away_;
};

// How the net is read, said once at the start.
std::string NetLine(tmex::Driver& driver, Monitor& monitor, bool overdrive) {
  const MonitorState& st = monitor.State();
  const tmex::AdapterType* row = tmex::FindAdapterType(st.PortType);
  const std::string device = driver.PortDevice(st.PortNum, st.PortType);
  const std::string adapter = row != nullptr ? std::string(row->article) + row->name + " (" + row->place(st.PortNum, device) + ")"
                                             : "adapter type " + std::to_string(st.PortType);
  const std::size_t n = monitor.Described().size();
  return "Reading " + std::to_string(n) + (n == 1 ? " converter" : " converters") + " on the 1-Wire net through " +
         adapter + " at " +
         (overdrive ? "overdrive speed (a converter the net does not carry there is read at standard speed, and said)"
                    : "standard speed") +
         ".";
}

// The adapter table's words for a driver step's failure, as the scan and
// the first start say them.
std::string PlainWords(tmex::Driver& driver, const MonitorState& st, const Problem& problem) {
  if (problem.reset && problem.code >= 0) return tmex::ResetWords(static_cast<int16_t>(problem.code));
  if (problem.code == tmex::kOk || problem.code < INT16_MIN || problem.code > INT16_MAX) return {};
  return tmex::FailureWords(static_cast<int16_t>(problem.code), driver.PortDevice(st.PortNum, st.PortType), st.PortType);
}

// A refusal on reload ends nothing: the running settings stay.
std::string ReloadRefusal(const std::string& refusal) {
  return RefusalReason(refusal) + ". Not taken on reload: the running settings stay.";
}

}  // namespace

bool ParseDaemonArguments(const std::vector<std::string>& args, DaemonOptions& options,
                          std::string& out, std::string& err, int& exitStatus) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      out = kUsage;
      exitStatus = 0;
      return false;
    }
    if (arg == "-V" || arg == "--version") {
      out = std::string("qm471d ") + kQm471Version + "\n";
      exitStatus = 0;
      return false;
    }
    std::string value;
    if (arg == "-c" || arg == "--config-dir") {
      if (i + 1 >= args.size()) {
        err = "qm471d: " + arg + " needs a folder (see qm471d --help)\n";
        exitStatus = kExitUsage;
        return false;
      }
      value = args[++i];
    } else if (arg.rfind("--config-dir=", 0) == 0) {
      value = arg.substr(13);
    } else {
      err = "qm471d: unknown argument \"" + arg + "\" (see qm471d --help)\n";
      exitStatus = kExitUsage;
      return false;
    }
    if (value.empty()) {
      err = "qm471d: --config-dir needs a folder (see qm471d --help)\n";
      exitStatus = kExitUsage;
      return false;
    }
    options.configDir = value;
  }
  return true;
}

int RunDaemon(tmex::Driver& driver, const DaemonOptions& options) {
  DriverBinding binding(driver);
  JournalToolkit toolkit;
  SteadyClock clock;
  SystemWallClock wall;
  DaemonView view;
  Monitor monitor(binding, toolkit, clock, wall, view);
  toolkit.Explain([&driver, &monitor](const Problem& problem) { return PlainWords(driver, monitor.State(), problem); });
  monitor.MarkGaps(true);
  // SIGHUP: until the settings are read, a new record file; from then on
  // the settings read again as well.
  std::function<void()> reload = [&monitor] { monitor.NewRecordFile(); };
  QObject running;  // what is put off for later ends with this run
  EndSignals endSignals([&toolkit] { toolkit.Terminate(); }, [&reload] { reload(); });
  // A wait on the adapter runs the events: signals are seen during it.
  driver.SetPump([&toolkit] { toolkit.ProcessMessages(); });
  struct GiveBack {
    tmex::Driver& driver;
    ~GiveBack() {
      driver.SetPump(nullptr);
      driver.ClosePorts();
    }
  } giveBack{driver};

  Settings settings;
  std::unique_ptr<http::HttpServer> http;
  SystemdNotifier notifier(clock);
  AnswersAgain answersAgain(monitor);
  ConfiguredConsumers configured(
      monitor, [&toolkit](const std::string& text) { toolkit.ShowMessage(text); },
      [](const std::string& text) { JournalToolkit::Say(JournalToolkit::kInfo, text); });
  StartUpSteps steps;
  steps.configDir = options.configDir;
  // The settings the window's bars start at.
  steps.startSettings = [](MonitorState& st) {
    st.BoundarySM = kStartBoundarySM;
    st.BoundaryML = kStartBoundaryML;
    st.Sensitivity = kStartSensitivity;
  };
  steps.driver = &driver;
  steps.settings = &settings;
  steps.beforeSetUp = [&] {
    // The readings are the net's transaction, not the window's: one Convert
    // for the net, each converter read by Match ROM.
    AddFurther(monitor, settings);
    DescribeConverters(monitor, settings);
    monitor.ReadByNet(settings.overdrive, TraitsOf(monitor.State().PortType));
    JournalToolkit::Say(JournalToolkit::kInfo, NetLine(driver, monitor, settings.overdrive));
    notifier.SetConverters(monitor.Described());
    notifier.SetPace([&monitor] { return monitor.PaceNote(); });
    monitor.AddConsumer(notifier);
    monitor.AddConsumer(answersAgain);
    for (ReadingConsumer* consumer : options.consumers) monitor.AddConsumer(*consumer);
    configured.Take(settings);
    http = ServeHttp(settings, monitor);
    if (http) {
      http->BrokerFrom([&configured]() -> std::optional<http::BrokerState> {
        const Publisher* publisher = configured.Publishing();
        if (publisher == nullptr) return std::nullopt;
        return http::BrokerState{publisher->BrokerName(), publisher->Connected()};
      });
      monitor.AddConsumer(*http);
    }
    reload = [&] {
      // Not inside a reading (a signal is seen while it waits on the
      // adapter): the consumers change between two.
      if (monitor.TickRunning()) {
        QTimer::singleShot(50, &running, [&reload] { reload(); });
        return;
      }
      Settings fresh;
      std::string refusal;
      const std::filesystem::path file = options.configDir / kSettingsFileName;
      if (!ReadSettings(file, fresh, refusal) ||
          !(refusal = TakeFirstConverter(file, fresh, monitor.State().ChipRom)).empty()) {
        JournalToolkit::Say(JournalToolkit::kWarning, ReloadRefusal(refusal));
      } else {
        // What is taken only at the next start: said, and the running one kept.
        auto atNextStart = [&file](const std::string& changes, const std::string& stays) {
          JournalToolkit::Say(JournalToolkit::kWarning, file.string() + ": " + changes +
                                                            " at the next start (systemctl restart qm471d); " + stays +
                                                            ".");
        };
        if (fresh.device != settings.device) {
          atNextStart("device= changes", "the running device stays");
          fresh.device = settings.device;
        }
        if (fresh.overdrive != settings.overdrive) {
          atNextStart("speed= changes", "the running speed stays");
          fresh.overdrive = settings.overdrive;
        }
        if (fresh.http != settings.http) {
          atNextStart("[http] changes", "the running server stays");
          fresh.http = settings.http;
        }
        if (!SameConverters(fresh, settings)) {
          atNextStart("the [converter] sections change", "the running converters stay");
          fresh.converters = settings.converters;
        }
        if (!fresh.warning.empty()) toolkit.ShowProblem(Problem::Warning(Problem::Kind::kSettings, fresh.warning));
        settings = fresh;
        DescribeConverters(monitor, settings);
        notifier.SetConverters(monitor.Described());
        configured.Take(settings);
        if (http) http->Describe(monitor.Described());
        JournalToolkit::Say(JournalToolkit::kInfo, "Settings read again from " + file.string());
      }
      monitor.NewRecordFile();
    };
  };
  // No Log button: the record starts with the first reading.
  steps.afterSetUp = [&monitor] { monitor.LogClick(); };
  if (!StartMonitor(monitor, LX207ba::UnitVersion(), steps)) return kExitConfig;
  if (!toolkit.Terminated()) QCoreApplication::exec();
  monitor.Finish();
  notifier.Stopping();
  return 0;
}
