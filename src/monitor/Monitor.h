#pragma once
// The monitoring, whichever front end shows it: the state, the problem
// rule, the link to the converter, the 300 ms tick and its guard, and the
// record (Recorder: a file a local day, through a full disk and a deleted
// file) with its once-a-second sync.
// The window and the service each drive one and show what it reports.

#include <QTimer>
#include <filesystem>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/MonitorState.h"
#include "core/ProblemBoxes.h"
#include "monitor/LogFile.h"
#include "monitor/MonitorView.h"
#include "monitor/Recorder.h"

#include <optional>
#include <utility>
#include "onewire/Link.h"

// What else learns of each reading: a notifier, a publisher. Called once per
// reading that ran to its end, after the view and the record.
class MonitorSink {
 public:
  virtual ~MonitorSink() = default;
  // `problem` is the first problem the reading asked to show, or why it was
  // dropped; empty for an intact reading.
  virtual void Ticked(const MonitorState& st, bool intact, const std::string& problem) = 0;
};

class Monitor final : public RecordSink {
 public:
  static constexpr int kTickMs = 300;

  Monitor(TmexApi& tmex, Toolkit& toolkit, MonotonicClock& clock, WallClock& wall,
          MonitorView& view);
  ~Monitor() override;

  MonitorState& State() { return st_; }
  const MonitorState& State() const { return st_; }
  // The raw toolkit, for what is said once whatever the problem rule.
  Toolkit& GetToolkit() { return toolkit_; }
  // The sampling timer, disabled until Start.
  QTimer& Timer() { return timer_; }
  bool TickRunning() const { return tickRunning_; }

  // The converter's one-time set-up.
  void SetUpAdc();
  // From now on a reading every 300 ms.
  void Start() { timer_.start(); }
  // One reading: read, show, log, record, tell the sinks. A tick that falls
  // due while one still runs (inside the completion wait or behind a box)
  // is dropped: one reading at a time, and the range error never stacks.
  void Tick();
  // The Log button.
  void LogClick();
  void AddSink(MonitorSink& sink) { sinks_.push_back(&sink); }
  void RemoveSink(MonitorSink& sink) { std::erase(sinks_, &sink); }
  // A stretch without readings that the monitor did not choose (the
  // process stopped or held up, the machine suspended, the clock moved) is
  // recorded as stop and resume rows with the reason; the service's own.
  void MarkGaps(bool on) { markGaps_ = on; }
  // Longer between two ticks than this is a gap.
  static constexpr std::chrono::seconds kGapMost{5};

  // Where record files are made; the working folder unless set.
  void SetRecordFolder(const std::filesystem::path& folder) { recorder_.SetFolder(folder); }
  // Once the log has started: closes the record file and goes on in a new
  // one (after a rotation, or once a person has made room).
  void NewRecordFile() { recorder_.NewFile(); }
  const LogFile& RecordFile() const { return recorder_.File(); }
  // What the once-a-second timer does (tests call it themselves).
  void EverySecond() { recorder_.EverySecond(); }
  // The front end is done: rows still kept are written, or their loss said.
  void Finish() { recorder_.Finish(); }

  // RecordSink
  void BeginRecord() override;
  void Record(const LogRow& row) override { recorder_.Record(row); }
  std::string FirstProblem() const override { return boxes_.FirstSinceMark(); }

 private:
  void MarkGap();

  MonitorState st_{};
  Toolkit& toolkit_;
  MonitorView& view_;
  ProblemBoxes boxes_;  // what the readings and the tick show through
  Link link_;
  QTimer timer_;
  QTimer second_;  // the record on the disk, its file still there, a retry
  bool tickRunning_ = false;
  WallClock& wall_;
  bool markGaps_ = false;
  std::optional<std::pair<std::chrono::nanoseconds, WallTime>> lastTick_;
  Recorder recorder_;
  std::vector<MonitorSink*> sinks_;
};
