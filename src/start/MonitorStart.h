#pragma once
// The start-up both front ends run, in one order, with their differences
// as arguments: the window fills its controls and notes at its points of
// the sequence, the service starts its log; the window ends with status 0
// on a refusal, the service with 78.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "config/Settings.h"
#include "core/MonitorState.h"
#include "core/Toolkit.h"
#include "monitor/Monitor.h"

namespace tmex {
class Driver;
}
class Publisher;

inline constexpr const char* kApplicationTitle = "QM471";
inline constexpr const char* kVersionWarning =
    "There may be a problem with the version of LX207ba you are using. There's no harm in "
    "pressing on, hoping for the best!";

struct StartUpSteps {
  // Where QM471ini.txt and qm471.conf are; empty: the working folder.
  std::filesystem::path configDir;
  // Sensitivity and the two boundaries as the log starts with them (the
  // window's bars, the service's constants).
  std::function<void(MonitorState&)> startSettings;
  // After the version check, before the title: the window's controls.
  std::function<void()> prepare;
  // QM471ini.txt's lines as read (the window's meFile).
  std::function<void(const std::vector<std::string>&)> iniLines;
  // qm471.conf is read for this driver (its device=) into `settings`; none:
  // it is not read (a window on a test's own driver).
  tmex::Driver* driver = nullptr;
  Settings* settings = nullptr;
  // Once the configuration is taken, before the converter is set up (the
  // window's notes).
  std::function<void()> beforeSetUp;
  // Once the converter is set up, before the first tick (the service starts
  // its log: it has no Log button).
  std::function<void()> afterSetUp;
};

// In this order: Logging off, the start settings, no session error, the
// session unit's version check (a warning, and on), the tick's interval
// (Monitor::kTickInterval), `prepare`, the title,
// the configuration folder, QM471ini.txt, qm471.conf, the chip ID,
// `beforeSetUp`, the converter's set-up, `afterSetUp` and the tick's timer.
// False once a refusal has been said and the end asked for: the converter
// was not touched and no tick will run. The front end runs its event loop
// only if nothing asked for the end meanwhile (a signal during the set-up).
bool StartMonitor(Monitor& monitor, const std::string& unitVersion, const StartUpSteps& steps);

// The monitor's converters described by `settings`: the first by
// [channels], each further one by its [converter] section.
void DescribeConverters(Monitor& monitor, const Settings& settings);

// What qm471.conf adds to a monitor's consumers (the broker's publisher),
// made again from the settings whenever they are taken.
class ConfiguredConsumers {
 public:
  // `say`: what a consumer has to tell a person (a box, a journal line);
  // `note`, where given: what goes well that a journal keeps (the broker
  // connected, and back).
  ConfiguredConsumers(Monitor& monitor, std::function<void(const std::string&)> say,
                      std::function<void(const std::string&)> note = {});
  ~ConfiguredConsumers();
  // The old ones end ("offline" and a clean end) before the new start.
  void Take(const Settings& settings);
  // The broker's publisher; none without [mqtt].
  const Publisher* Publishing() const { return publisher_.get(); }

 private:
  Monitor& monitor_;
  std::function<void(const std::string&)> say_, note_;
  std::unique_ptr<Publisher> publisher_;
};
