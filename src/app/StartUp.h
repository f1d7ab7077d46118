#pragma once
// The one-time start-up sequence, run on the new main window before it is
// first shown.

#include <functional>
#include <string>

#include "core/MonitorState.h"
#include "core/Toolkit.h"

class TQM471f1;

inline constexpr const char* kApplicationTitle = "QM471";
inline constexpr const char* kWindowCaption = "QM471- Read DS2450 ADC.  Ver: 10 May 05";
inline constexpr const char* kVersionWarning =
    "There may be a problem with the version of LX207ba you are using. There's no harm in "
    "pressing on, hoping for the best!";

// What start-up asks of the program once QM471ini.txt is accepted and before
// the converter is touched (the optional settings); false when it refused
// them, has said why and has asked to end the program.
using BeforeSetUp = std::function<bool(MonitorState&, Toolkit&)>;

// `unitVersion` is the session unit's version text.
void FormCreate(TQM471f1& form, const std::string& unitVersion, const BeforeSetUp& beforeSetUp = {});

// The eight note lines of Memo1 and the six lines of meHelp.
void FillNotes(TQM471f1& form);
