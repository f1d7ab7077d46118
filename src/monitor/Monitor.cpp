#include "monitor/Monitor.h"

#include "core/RangeError.h"
#include "ds2450/Adc.h"
#include "monitor/LogControl.h"
#include "monitor/Tick.h"

Monitor::Monitor(TmexApi& tmex, Toolkit& toolkit, MonotonicClock& clock, WallClock& wall,
                 MonitorView& view)
    : toolkit_(toolkit), wall_(wall), view_(view), boxes_(toolkit, clock), link_{st_, tmex, boxes_, clock} {
  timer_.setInterval(kTickMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  sync_.setInterval(1000);
  QObject::connect(&sync_, &QTimer::timeout, [this] { record_.Sync(); });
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
  recording_ = true;
  OpenRecord(wall_.Now());
}

void Monitor::NewRecordFile() {
  // Also after the file could not be written: a person who made room asks
  // for a new one this way.
  if (recording_) OpenRecord(wall_.Now());
}

bool Monitor::OpenRecord(WallTime start) {
  std::error_code error;
  std::filesystem::path folder = folder_;
  if (folder.empty()) folder = std::filesystem::current_path(error);
  if (error || folder.empty()) folder = ".";
  std::string why;
  const bool made = record_.Create(folder, start, why);
  if (made) {
    recordDay_ = LocalDay(start);
    sync_.start();
    view_.ShowRecord(record_.Path());
  } else {
    RecordFailed(why);
  }
  return made;
}

void Monitor::Record(const LogRow& row) {
  if (!record_.IsOpen()) return;
  const WallTime now = wall_.Now();
  // The first row of a new local day is the first of that day's file.
  if (LocalDay(now) != recordDay_ && !OpenRecord(now)) return;
  std::string why;
  if (!record_.Append(FormatRow(row, now), why)) RecordFailed(why);
}

void Monitor::RecordFailed(const std::string& why) {
  sync_.stop();
  view_.ShowRecord({});
  // Once: the file is closed and the log goes on in the memo alone.
  toolkit_.ShowMessage("The log cannot be written to " + record_.Path().string() + ": " + why +
                       ". The log goes on in this window only.");
}
