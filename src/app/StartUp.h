#pragma once
// The one-time start-up sequence, run on the new main window before it is
// first shown.

#include <string>

#include "config/Settings.h"
#include "start/MonitorStart.h"

class TQM471f1;
namespace tmex {
class Driver;
}

inline constexpr const char* kWindowCaption = "QM471- Read DS2450 ADC.  Ver: 10 May 05";

// The monitors' start-up with the window's steps in it. `unitVersion` is the
// session unit's version text. With a `driver`, qm471.conf is read for it
// into `settings`; without, it is not read (a window on a test's driver).
void FormCreate(TQM471f1& form, const std::string& unitVersion, tmex::Driver* driver = nullptr,
                Settings* settings = nullptr);

// The eight note lines of Memo1 and the six lines of meHelp.
void FillNotes(TQM471f1& form);
