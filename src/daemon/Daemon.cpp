#include "daemon/Daemon.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <functional>
#include <cerrno>
#include <cstring>

#include "app/DriverBinding.h"
#include "app/EndSignals.h"
#include "app/IniFile.h"
#include "app/Settings.h"
#include "app/StartUp.h"
#include "core/Version.h"
#include "daemon/JournalToolkit.h"
#include "daemon/Notifier.h"
#include "monitor/Monitor.h"
#include "mqtt/Publisher.h"
#include "onewire/LX207ba.h"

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
  std::string LogCaption() const override { return caption_; }
  void SetLogCaption(const std::string& caption) override { caption_ = caption; }
  void ShowRecord(const std::filesystem::path& file) override {
    if (!file.empty()) JournalToolkit::Say(JournalToolkit::kInfo, "Recording to " + file.string());
  }

 private:
  std::string caption_ = "Log";
};

// A folder given that is not there is named as such: the window's guidance
// for a missing QM471ini.txt would send the user looking for the wrong thing.
std::string ConfigFolderTrouble(const std::filesystem::path& folder) {
  if (folder.empty() || folder == ".") return {};
  const std::string start = "The configuration folder " + folder.string() + " (--config-dir) ";
  std::error_code error;
  const auto status = std::filesystem::status(folder, error);
  if (!std::filesystem::exists(status)) return start + "does not exist. Program will terminate";
  if (!std::filesystem::is_directory(status)) return start + "is not a folder. Program will terminate";
  if (::access(folder.c_str(), R_OK | X_OK) != 0) {
    return start + "cannot be read: " + std::strerror(errno) + ". Program will terminate";
  }
  return {};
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

  // As the window's start-up: the settings the window's bars start at.
  MonitorState& st = monitor.State();
  st.Logging = false;
  st.BoundarySM = kStartBoundarySM;
  st.BoundaryML = kStartBoundaryML;
  st.Sensitivity = kStartSensitivity;
  st.ErrText.clear();
  if (LX207ba::UnitVersion().substr(0, 3) != "aca") toolkit.ShowMessage(kVersionWarning);
  toolkit.SetTitle(kApplicationTitle);

  if (std::string wrong = ConfigFolderTrouble(options.configDir); !wrong.empty()) {
    toolkit.ShowMessage(wrong);
    return kExitConfig;
  }
  ReadIniFile(st, toolkit, [](const std::vector<std::string>&) {}, options.configDir / kIniFileName);
  if (!st.IniOk) return kExitConfig;
  Settings settings;
  if (!TakeSettings(options.configDir / kSettingsFileName, driver, st, toolkit, &settings)) {
    return kExitConfig;
  }
  ParseChipId(st);

  SystemdNotifier notifier(clock, settings);
  monitor.AddSink(notifier);
  for (MonitorSink* sink : options.sinks) monitor.AddSink(*sink);
  std::unique_ptr<Publisher> publisher;
  auto publish = [&](const Settings& taken) {
    if (publisher) monitor.RemoveSink(*publisher);
    publisher.reset();  // "offline" and a clean end before the new one
    if (!taken.mqtt.enabled) return;
    publisher = std::make_unique<Publisher>(taken, st, wall, clock,
                                            [&toolkit](const std::string& text) { toolkit.ShowMessage(text); });
    monitor.AddSink(*publisher);
    publisher->Start();
  };
  publish(settings);
  reload = [&] {
    // Not inside a reading (a signal is seen while it waits on the
    // adapter): the sinks change between two.
    if (monitor.TickRunning()) {
      QTimer::singleShot(50, &running, [&reload] { reload(); });
      return;
    }
    Settings fresh;
    std::string refusal;
    const std::filesystem::path file = options.configDir / kSettingsFileName;
    if (!ReadSettings(file, fresh, refusal)) {
      JournalToolkit::Say(JournalToolkit::kWarning, ReloadRefusal(refusal));
    } else {
      if (fresh.device != settings.device) {
        JournalToolkit::Say(JournalToolkit::kWarning, file.string() + ": device= changes at the next start "
                                                      "(systemctl restart qm471d); the running device stays.");
        fresh.device = settings.device;
      }
      if (!fresh.warning.empty()) toolkit.ShowMessage(fresh.warning);
      settings = fresh;
      notifier.SetSettings(settings);
      publish(settings);
      JournalToolkit::Say(JournalToolkit::kInfo, "Settings read again from " + file.string());
    }
    monitor.NewRecordFile();
  };
  monitor.SetUpAdc();
  // No Log button: the record starts with the first reading.
  monitor.LogClick();
  if (!toolkit.Terminated()) {
    monitor.Start();
    QCoreApplication::exec();
  }
  monitor.Finish();
  notifier.Stopping();
  return 0;
}
