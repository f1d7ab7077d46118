#pragma once
// What the converter routines work on: the state record and the seams to the
// driver, the window library and time.

#include "core/Clock.h"
#include "core/MonitorState.h"
#include "core/Toolkit.h"
#include "onewire/Tmex.h"

struct Link {
  MonitorState& st;
  TmexApi& tmex;
  Toolkit& ui;
  MonotonicClock& clock;
};
