#pragma once
// One DS2450 as the monitor reads it: what it is (its description), how
// the service's net reads it (its wire state), what it says (its problem
// rule), what it records (its log and record), what its checks caught, and
// where it stands. The window's converter and each of the service's are
// one of these; the monitor holds them in the order of qm471.conf, the one
// of QM471ini.txt first.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/Clock.h"
#include "core/ConverterDescription.h"
#include "core/Toolkit.h"
#include "ds2450/Net.h"
#include "monitor/ChangeLog.h"
#include "monitor/MonitorView.h"
#include "monitor/ProblemBoxes.h"
#include "monitor/Reading.h"
#include "monitor/Recorder.h"

// Where a converter stands, as its readings left it.
struct ConverterState {
  bool answering = false;              // its last reading was intact
  std::optional<WallTime> since;       // when that began; none before a reading
  std::optional<Reading> lastIntact;   // the last reading that was
  DropReason lastDropped = DropReason::kNone;  // why the last one that was not was dropped
};

class Converter {
 public:
  // The converter of QM471ini.txt: its problems, its record and its log are
  // the monitor's own, and its ID is the state's.
  Converter(ProblemBoxes& problems, Recorder& recorder, ChangeLog& log);
  // One of qm471.conf's [converter] sections, with a problem rule, a record
  // and a log of its own; `whereItsIdIs` for the problems that ask to check
  // it.
  struct Own {
    Toolkit& ui;
    MonotonicClock& clock;
    WallClock& wall;
    MonitorView& view;
    std::function<void(const std::string&)> say;
  };
  Converter(ConverterDescription described, std::array<uint8_t, 8> rom, std::string whereItsIdIs, const Own& own);

  const ConverterDescription& Described() const { return described_; }
  const std::string& Id() const { return described_.id; }
  // The names its channels are shown with (a reload reads them again), and
  // where given, its own: the converter of QM471ini.txt may be named by a
  // section with its ID. Its record keeps the name it started with.
  void Describe(const ChannelSettings& channels) { described_.channels = channels; }
  void Describe(const ChannelSettings& channels, const std::string& name) {
    described_.channels = channels;
    described_.name = name;
  }
  // The one of QM471ini.txt, once its file has been read.
  void Identify(const std::string& id, const std::array<uint8_t, 8>& rom, std::string whereItsIdIs);

  // Its wire state as the service's net is to read it, from its
  // description; and, once the net reads it, the state the net keeps of it
  // (none on the window's transaction).
  NetConverter WireState() const;
  void ReadBy(const NetConverter& wire) { wire_ = &wire; }
  const NetConverter* Wire() const { return wire_; }
  // Its problems apart from the net's, with a rule of its own.
  void OwnProblems(Toolkit& ui, MonotonicClock& clock);
  ProblemBoxes& Problems() { return *problems_; }
  Recorder& Record() { return *recorder_; }
  ChangeLog& Log() { return *log_; }

  // One more reading of it: counted (with the wire's own checks, on the
  // net), its state moved on, and the count carried by the reading.
  void Took(Reading& reading);
  const Checks& Counted() const { return checks_; }
  const ConverterState& State() const { return state_; }

 private:
  ConverterDescription described_;
  std::array<uint8_t, 8> rom_{};
  std::string whereItsIdIs_;
  const NetConverter* wire_ = nullptr;
  // A further converter's own; the first's are the monitor's.
  std::unique_ptr<ProblemBoxes> ownProblems_;
  std::unique_ptr<Recorder> ownRecorder_;
  bool logging_ = false;
  std::array<uint8_t, 4> lastLogged_{};
  std::unique_ptr<ChangeLog> ownLog_;
  ProblemBoxes* problems_;
  Recorder* recorder_;
  ChangeLog* log_;
  Checks checks_;
  ConverterState state_;
};
