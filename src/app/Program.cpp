#include "app/Program.h"

#include <QApplication>

#include "app/StartUp.h"
#include "config/Settings.h"
#include "onewire/LX207ba.h"
#include "start/DriverBinding.h"
#include "start/EndSignals.h"
#include "start/MonitorStart.h"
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
  FormCreate(window, LX207ba::UnitVersion(), &driver, &settings);
  ConfiguredConsumers configured(window.GetMonitor(), [&toolkit](const std::string& text) { toolkit.ShowMessage(text); });
  if (!toolkit.Terminated()) {
    toolkit.LeaveBoxesOpen();
    configured.Take(settings);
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
