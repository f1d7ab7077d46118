#include "monitor/Monitor.h"

#include "core/RangeError.h"
#include "ds2450/Adc.h"
#include "monitor/LogControl.h"
#include "monitor/Tick.h"

Monitor::Monitor(TmexApi& tmex, Toolkit& toolkit, MonotonicClock& clock, WallClock& wall,
                 MonitorView& view)
    : toolkit_(toolkit),
      view_(view),
      boxes_(toolkit, clock),
      link_{st_, tmex, boxes_, clock},
      recorder_(
          wall, [this](const std::string& text) { toolkit_.ShowMessage(text); },
          [this](const std::filesystem::path& file) { view_.ShowRecord(file); }) {
  timer_.setInterval(kTickMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  second_.setInterval(1000);
  QObject::connect(&second_, &QTimer::timeout, [this] { recorder_.EverySecond(); });
}

Monitor::~Monitor() = default;

void Monitor::SetUpAdc() { ::SetUpAdc(link_); }

void Monitor::Tick() {
  if (tickRunning_) return;
  tickRunning_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{tickRunning_};

  boxes_.Mark();
  std::string why;
  const bool intact = ReadAdc(link_, &why);
  try {
    ShowAndLog(st_, view_, *this, intact, why, link_.clock.Now());
  } catch (const RangeError& error) {
    boxes_.ShowError(error.what());
  }
  const std::string problem = boxes_.AskedSinceMark() ? boxes_.FirstSinceMark() : why;
  for (MonitorSink* sink : sinks_) sink->Ticked(st_, intact, intact ? std::string() : problem);
  // A reading without any problem: the next problem is news again.
  if (intact && !boxes_.AskedSinceMark()) boxes_.Rearm();
}

void Monitor::LogClick() { ::LogClick(st_, view_, *this); }

void Monitor::BeginRecord() {
  recorder_.Begin();
  second_.start();
}
