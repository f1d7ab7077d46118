/*
 * Takes a monitor through its configuration to a running tick, and gives up with false at the
 * first configuration it cannot accept. The steps share the monitor's MonitorState, which the
 * reading of the files fills before the converter is set up. ConfiguredConsumers then ties a
 * publisher to the same monitor and replaces it each time settings are taken.
 */
#include "start/MonitorStart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "config/IniFile.h"
#include "mqtt/Publisher.h"

namespace {

// A folder given that is not there is named as such: the guidance for a
// missing QM471ini.txt would send the user looking for the wrong thing.
std::string ConfigFolderTrouble(const std::filesystem::path& folder) {
  // Both forms mean the working folder, which needs no check; an empty result stands for no
  // trouble.
  if (folder.empty() || folder == ".") return {};
  const std::string start = "The configuration folder " + folder.string() + " (--config-dir) ";
  std::error_code error;
  // The overload with an error code does not throw, so a missing folder ends in a message and not
  // in an exception.
  const auto status = std::filesystem::status(folder, error);
  if (!std::filesystem::exists(status)) return start + "does not exist. Program will terminate";
  if (!std::filesystem::is_directory(status)) return start + "is not a folder. Program will terminate";
  if (::access(folder.c_str(), R_OK | X_OK) != 0) {
    return start + "cannot be read: " + std::strerror(errno) + ". Program will terminate";
  }
  return {};
}

}  // namespace

bool StartMonitor(Monitor& monitor, const std::string& unitVersion, const StartUpSteps& steps) {
  MonitorState& st = monitor.State();
  Toolkit& ui = monitor.GetToolkit();

  st.Logging = false;
  if (steps.startSettings) steps.startSettings(st);
  st.ErrText.clear();
  // A version shorter than three characters is no error for substr: it fails the comparison and
  // brings the warning.
  if (unitVersion.substr(0, 3) != "aca") ui.ShowProblem(Problem::Warning(Problem::Kind::kVersion, kVersionWarning));
  monitor.Timer().setInterval(Monitor::kTickInterval);  // switched on as the last step
  if (steps.prepare) steps.prepare();
  ui.SetTitle(kApplicationTitle);

  if (std::string wrong = ConfigFolderTrouble(steps.configDir); !wrong.empty()) {
    ui.ShowMessage(wrong);
    ui.Terminate();
    return false;
  }
  ReadIniFile(st, ui, steps.iniLines ? steps.iniLines : LoadLines([](const std::vector<std::string>&) {}),
              steps.configDir / kIniFileName);
  if (!st.IniOk) return false;
  if (steps.driver != nullptr && !TakeSettings(steps.configDir / kSettingsFileName, *steps.driver, st, ui, steps.settings)) {
    return false;
  }

  ParseChipId(st);
  if (steps.settings != nullptr) {
    // An empty string means accepted. The call takes st.ChipRom, so it stays behind ParseChipId.
    if (std::string twice = TakeFirstConverter(steps.configDir / kSettingsFileName, *steps.settings, st.ChipRom);
        !twice.empty()) {
      ui.ShowMessage(twice);
      ui.Terminate();
      return false;
    }
  }
  if (steps.beforeSetUp) steps.beforeSetUp();
  monitor.SetUpAdc();
  if (steps.afterSetUp) steps.afterSetUp();
  monitor.Start();
  return true;
}

void DescribeConverters(Monitor& monitor, const Settings& settings) {
  const auto& converters = monitor.Converters();
  converters.front()->Describe(settings.channels, settings.firstName);
  // The further converters are those of the [converter] sections, in the
  // file's order (the service takes a change of them at its next start).
  for (std::size_t i = 1; i < converters.size() && i <= settings.converters.size(); ++i) {
    // Sections count from 0 but further converters from 1. With three converters and one section,
    // converter 1 takes section 0 and the loop stops at 2, leaving the last one undescribed here.
    converters[i]->Describe(settings.converters[i - 1].channels);
  }
}

ConfiguredConsumers::ConfiguredConsumers(Monitor& monitor, std::function<void(const std::string&)> say,
                                         std::function<void(const std::string&)> note)
    : monitor_(monitor), say_(std::move(say)), note_(std::move(note)) {}

ConfiguredConsumers::~ConfiguredConsumers() {
  // The monitor must let go of the publisher before the member's destruction frees it, so the
  // monitor has to outlive this object.
  if (publisher_) monitor_.RemoveConsumer(*publisher_);
}

void ConfiguredConsumers::Take(const Settings& settings) {
  if (publisher_) monitor_.RemoveConsumer(*publisher_);
  // Reset before the enabled test, so that settings without the broker leave Publishing() null.
  publisher_.reset();
  if (!settings.mqtt.enabled) return;
  // Must precede the publisher, whose constructor is given monitor_.Described().
  DescribeConverters(monitor_, settings);
  publisher_ = std::make_unique<Publisher>(settings, monitor_.Described(), monitor_.State().PortType, say_, note_);
  monitor_.AddConsumer(*publisher_);
  publisher_->Start();
}
