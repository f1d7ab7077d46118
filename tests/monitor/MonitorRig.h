#pragma once
// The monitor object on the scripted driver with a converter behind it,
// both clocks in the test's hands and a recording view.

#include "FakeView.h"
#include "../support/FakeClock.h"
#include "../support/FakeConverter.h"
#include "../support/FakeTmex.h"
#include "../support/RecordingToolkit.h"
#include "monitor/Monitor.h"

struct MonitorRig {
  MonitorRig() {
    converter.Attach(tmex);
    MonitorState& st = monitor.State();
    st.Sensitivity = kStartSensitivity;
    st.BoundarySM = kStartBoundarySM;
    st.BoundaryML = kStartBoundaryML;
  }
  // A tick 300 ms after the last.
  void Tick() {
    clock.now += std::chrono::milliseconds(Monitor::kTickInterval.count());
    monitor.Tick();
  }

  Journal journal;
  FakeTmex tmex{journal};
  RecordingToolkit ui{journal};
  FakeClock clock;
  FakeWallClock wall;
  FakeView view;
  FakeConverter converter;
  Monitor monitor{tmex, ui, clock, wall, view};
};
