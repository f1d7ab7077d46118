#include "app/Program.h"

#include <QApplication>

#include "app/DriverBinding.h"
#include "app/EndSignals.h"
#include "app/Settings.h"
#include "app/StartUp.h"
#include "mqtt/Publisher.h"
#include "onewire/LX207ba.h"
#include "ui/QM471u1.h"
#include "ui/QtToolkit.h"

int RunProgram(tmex::Driver& driver) {
  QApplication::setQuitOnLastWindowClosed(false);  // closing goes through Terminate
  DriverBinding binding(driver);
  QtToolkit toolkit;
  // A signal ends the program at any moment, start-up boxes or not.
  EndSignals endSignals([&toolkit] { toolkit.EndNow(); });
  SteadyClock clock;
  TQM471f1 window(binding, toolkit, clock);
  Settings settings;
  FormCreate(window, LX207ba::UnitVersion(), [&driver, &settings](MonitorState& st, Toolkit& ui) {
    return TakeSettings(kSettingsFileName, driver, st, ui, &settings);
  });
  SystemWallClock wall;
  std::unique_ptr<Publisher> publisher;
  if (!toolkit.Terminated()) {
    toolkit.LeaveBoxesOpen();
    if (settings.mqtt.enabled) {
      publisher = std::make_unique<Publisher>(settings, window.State(), wall, clock,
                                              [&toolkit](const std::string& text) { toolkit.ShowMessage(text); });
      window.GetMonitor().AddSink(*publisher);
      publisher->Start();
    }
    // While a reading waits on the adapter, the window's events run as in
    // the completion wait.
    driver.SetPump([&toolkit] { toolkit.ProcessMessages(); });
    window.show();
    QApplication::exec();
    window.GetMonitor().Finish();
  }
  driver.SetPump(nullptr);
  driver.ClosePorts();  // at once, not when the caller drops the driver
  return 0;
}
