#pragma once
// The monitoring, whichever front end shows it: the state, the problem
// rule, the link to the converter, the 300 ms tick and its guard, the log,
// and the record (Recorder: a file a local day, through a full disk and a
// deleted file) with its once-a-second sync. Each tick makes one Reading and
// hands it, in order, to the view and the log, then to every consumer added.
// The window and the service each drive one.

#include <QTimer>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/Clock.h"
#include "core/MonitorState.h"
#include "ds2450/Net.h"
#include "monitor/ChangeLog.h"
#include "monitor/Converter.h"
#include "monitor/LogFile.h"
#include "monitor/MonitorView.h"
#include "monitor/ProblemBoxes.h"
#include "monitor/Reading.h"
#include "monitor/Recorder.h"
#include "monitor/Tick.h"
#include "onewire/Link.h"

class Monitor final {
 public:
  static constexpr std::chrono::milliseconds kTickInterval{300};
  // Longer between two ticks than this is a gap.
  static constexpr std::chrono::seconds kGapMost{5};

  Monitor(TmexApi& tmex, Toolkit& toolkit, MonotonicClock& clock, WallClock& wall, MonitorView& view);
  ~Monitor();

  MonitorState& State() { return st_; }
  const MonitorState& State() const { return st_; }
  // The raw toolkit, for what is said once whatever the problem rule.
  Toolkit& GetToolkit() { return toolkit_; }
  // The sampling timer, disabled until Start; start-up sets its interval.
  QTimer& Timer() { return timer_; }
  bool TickRunning() const { return tickRunning_; }

  // The converter's one-time set-up at the start; once the net reads,
  // only the start's session, the net's first cycle setting it up.
  void SetUpAdc();
  // The converter of QM471ini.txt (the window's), and after it those
  // added, in the order a tick reads them.
  Converter& First() { return *converters_.front(); }
  const std::vector<std::unique_ptr<Converter>>& Converters() const { return converters_; }
  // One more converter on the service's net, after those added before,
  // with its own problems, log and record; `whereItsIdIs` for the problems
  // that ask to check it.
  Converter& Add(ConverterDescription described, const std::array<uint8_t, 8>& rom, std::string whereItsIdIs);
  // Each converter as the outputs show it, in the tick's order.
  std::vector<ConverterDescription> Described();
  // From now on each tick reads by the net's transaction (NetReader) in
  // place of the window's, every converter, each with its own problems,
  // log and record; the service's own. A tick then hands on one reading per
  // converter, in that order. `overdrive`: the net read at overdrive where
  // it carries it; `adapter`: what the adapter table says of the adapter.
  void ReadByNet(bool overdrive = false, AdapterTraits adapter = {});
  // Said once the net's cycle takes longer than a tick and the cycles
  // follow one another; empty while they keep the pace.
  const std::string& PaceNote() const { return paceNote_; }
  // From now on a reading every interval of the timer.
  void Start() { timer_.start(); }
  // One reading: read it, then hand it on. A tick that falls due while one
  // still runs (inside the completion wait or behind a box) is dropped: one
  // reading at a time, and the range error never stacks.
  void Tick();
  // The Log button.
  void LogClick();
  const ChangeLog& Log() const { return log_; }
  // After the view and the log, in the order added.
  void AddConsumer(ReadingConsumer& consumer) { consumers_.push_back(&consumer); }
  void RemoveConsumer(ReadingConsumer& consumer) { std::erase(consumers_, &consumer); }
  // A stretch without readings that the monitor did not choose (the
  // process stopped or held up, the machine suspended, the clock moved) is
  // recorded as stop and resume rows with the reason; the service's own.
  void MarkGaps(bool on) { markGaps_ = on; }

  // Where record files are made; the working folder unless set.
  void SetRecordFolder(const std::filesystem::path& folder);
  // Once the log has started: closes the record files and goes on in new
  // ones (after a rotation, or once a person has made room).
  void NewRecordFile();
  const LogFile& RecordFile() const { return recorder_.File(); }
  // What the once-a-second timer does (tests call it themselves).
  void EverySecond();
  // The front end is done: rows still kept are written, or their loss said.
  void Finish();

 private:
  void MarkGap();
  // The converter read by the transaction in use: its counts, and `why`
  // for one dropped.
  bool Read(Counts& counts, DropReason& why);
  // The first converter's ID and ROM as the state holds them.
  void IdentifyFirst();
  // The net's cycle with several converters: a reading for each.
  // `began`: when the cycle began, for the readings' own account of it.
  void TickNet(std::chrono::nanoseconds began);
  // Every recorder, the monitor's first.
  template <typename Each>
  void ForEachRecorder(Each each);
  // After a cycle longer than a tick: the next follows at once.
  void KeepPace(std::chrono::nanoseconds took);

  MonitorState st_{};
  Toolkit& toolkit_;
  WallClock& wall_;
  MonitorView& view_;
  ProblemBoxes boxes_;  // what the readings and the tick show through
  Link link_;
  Recorder recorder_;
  ChangeLog log_;
  ShownAndLogged shown_;
  QTimer timer_;
  QTimer second_;  // the record on the disk, its file still there, a retry
  bool tickRunning_ = false;
  bool markGaps_ = false;
  std::optional<std::pair<std::chrono::nanoseconds, WallTime>> lastTick_;
  std::vector<ReadingConsumer*> consumers_;
  std::unique_ptr<NetReader> net_;
  // The first the window's, then those added; with several, each has a
  // problem rule of its own and the monitor's holds the net's.
  std::vector<std::unique_ptr<Converter>> converters_;
  std::string paceNote_;
  int behindInARow_ = 0;  // cycles that took longer than a tick
  std::optional<std::filesystem::path> recordFolder_;  // as set, for the converters added after
};
