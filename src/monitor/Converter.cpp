/*
 * Holds together what one converter is, its problem rule, record and log, and the counts and state
 * its readings leave. Either constructor sets the three working pointers, to the monitor's objects
 * or to ones owned here, so other code need not tell the cases apart.
 */
#include "monitor/Converter.h"

Converter::Converter(ProblemBoxes& problems, Recorder& recorder, ChangeLog& log)
    : whereItsIdIs_("on line 4 of QM471ini.txt"), problems_(&problems), recorder_(&recorder), log_(&log) {}

// The log keeps references to `logging_`, `lastLogged_` and the recorder, so the recorder is made
// first and the converter must stay at its address afterwards.
Converter::Converter(ConverterDescription described, std::array<uint8_t, 8> rom, std::string whereItsIdIs,
                     const Own& own)
    : described_(std::move(described)),
      rom_(rom),
      whereItsIdIs_(std::move(whereItsIdIs)),
      ownProblems_(std::make_unique<ProblemBoxes>(own.ui, own.clock)),
      ownRecorder_(std::make_unique<Recorder>(
          own.wall, own.say, [&view = own.view](const std::filesystem::path& file) { view.ShowRecord(file); })),
      ownLog_(std::make_unique<ChangeLog>(logging_, lastLogged_, own.view, *ownRecorder_)),
      problems_(ownProblems_.get()),
      recorder_(ownRecorder_.get()),
      log_(ownLog_.get()) {
  recorder_->SetConverter(described_.name, described_.id);
}

void Converter::Identify(const std::string& id, const std::array<uint8_t, 8>& rom, std::string whereItsIdIs) {
  described_.id = id;
  rom_ = rom;
  whereItsIdIs_ = std::move(whereItsIdIs);
}

void Converter::OwnProblems(Toolkit& ui, MonotonicClock& clock) {
  ownProblems_ = std::make_unique<ProblemBoxes>(ui, clock);
  problems_ = ownProblems_.get();
}

NetConverter Converter::WireState() const {
  NetConverter wire;
  wire.rom = rom_;
  wire.idText = described_.id;
  wire.named = described_.Named();
  wire.whereItsIdIs = whereItsIdIs_;
  return wire;
}

void Converter::Took(Reading& reading) {
  checks_.Count(reading.intact, reading.dropped);
  if (wire_ != nullptr) {
    checks_.readBackMismatches = wire_->readBackMismatches;
    checks_.retries = wire_->retries;
  }
  // Stamped before the reading is copied below, so that `lastIntact` carries the counts too.
  reading.checks = checks_;
  // Moves only when the answer changes: after intact, intact, dropped it is the third reading's
  // time.
  if (!state_.since || state_.answering != reading.intact) state_.since = reading.wall;
  state_.answering = reading.intact;
  if (reading.intact) state_.lastIntact = reading;
  else state_.lastDropped = reading.dropped;
}
