/*
 * Drives the converters' sampling. The sampling timer calls Tick, which reads either through
 * ReadAdc or through one cycle of the net, makes a Reading for each converter and hands it to the
 * log and the added consumers, the first converter's also to the view. Every Add has to come
 * before ReadByNet, which fixes the list of converters the net reads. The monitor's problem boxes
 * are marked before a read and judged after the reading was handed on, so what goes wrong in
 * between counts against it. A second timer looks after the record files once logging has been
 * clicked.
 */
#include "monitor/Monitor.h"

#include "core/RangeError.h"
#include "ds2450/Adc.h"

Monitor::Monitor(TmexApi& tmex, Toolkit& toolkit, MonotonicClock& clock, WallClock& wall, MonitorView& view)
    : toolkit_(toolkit),
      wall_(wall),
      view_(view),
      boxes_(toolkit, clock),
      link_{st_, tmex, boxes_, clock},
      recorder_(
          wall, [this](const std::string& text) { toolkit_.ShowMessage(text); },
          [&view](const std::filesystem::path& file) { view.ShowRecord(file); }),
      log_(st_, view, recorder_),
      shown_(st_.AdcValue, view, log_, boxes_) {
  // This one works on the monitor's own boxes, recorder and log. First() takes front() unchecked,
  // so the list must never be empty.
  converters_.push_back(std::make_unique<Converter>(boxes_, recorder_, log_));
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  second_.setInterval(1000);
  QObject::connect(&second_, &QTimer::timeout, [this] { EverySecond(); });
}

Monitor::~Monitor() = default;

void Monitor::SetUpAdc() {
  // The net's first cycle sets every converter up, with what the net's
  // proofs need: the start opens its session and says what it finds, and
  // the converter is set up once on the wire.
  ::SetUpAdc(link_, net_ == nullptr);
}

Converter& Monitor::Add(ConverterDescription described, const std::array<uint8_t, 8>& rom, std::string whereItsIdIs) {
  const Converter::Own own{toolkit_, link_.clock, wall_, view_, [this](const std::string& text) {
                             toolkit_.ShowMessage(text);
                           }};
  converters_.push_back(std::make_unique<Converter>(std::move(described), rom, std::move(whereItsIdIs), own));
  Converter& added = *converters_.back();
  if (recordFolder_) added.Record().SetFolder(*recordFolder_);
  return added;
}

void Monitor::IdentifyFirst() {
  // Runs before each single-converter tick, so an ID changed in the state is taken up by the next
  // reading. Only the ID text is compared.
  if (First().Id() != st_.ChipIdText) First().Identify(st_.ChipIdText, st_.ChipRom, "on line 4 of QM471ini.txt");
}

std::vector<ConverterDescription> Monitor::Described() {
  IdentifyFirst();
  std::vector<ConverterDescription> described;
  for (const auto& converter : converters_) described.push_back(converter->Described());
  return described;
}

void Monitor::ReadByNet(bool overdrive, AdapterTraits adapter) {
  IdentifyFirst();
  // Each converter's problems under a rule of its own: one that stays gone
  // does not hold back what another has to say.
  if (converters_.size() > 1) First().OwnProblems(toolkit_, link_.clock);
  std::vector<NetConverter> wires;
  for (const auto& converter : converters_) {
    wires.push_back(converter->WireState());
    if (converters_.size() > 1) wires.back().ui = &converter->Problems();
  }
  net_ = std::make_unique<NetReader>(std::move(wires));
  // Matched by index: the net's converters stand in the order of converters_. One added later
  // would have no entry here, and TickNet dereferences Wire() without a check.
  for (std::size_t i = 0; i < converters_.size(); ++i) converters_[i]->ReadBy(net_->Converters()[i]);
  net_->SetOverdrive(overdrive);
  net_->SetAdapter(adapter);
}

void Monitor::SetRecordFolder(const std::filesystem::path& folder) {
  recordFolder_ = folder;
  ForEachRecorder([&](Recorder& r) { r.SetFolder(folder); });
}

void Monitor::NewRecordFile() {
  ForEachRecorder([](Recorder& r) { r.NewFile(); });
}

void Monitor::EverySecond() {
  ForEachRecorder([](Recorder& r) { r.EverySecond(); });
}

void Monitor::Finish() {
  ForEachRecorder([](Recorder& r) { r.Finish(); });
}

template <typename Each>
void Monitor::ForEachRecorder(Each each) {
  for (auto& converter : converters_) each(converter->Record());
}

// Either way the counts also end up in st_.AdcValue, over which shown_ was built. On false they
// are not to be used; MakeReading puts zeros in their place.
bool Monitor::Read(Counts& counts, DropReason& why) {
  if (!net_) {
    // The window's transaction leaves its reading in the state.
    const bool intact = ReadAdc(link_, &why);
    counts = st_.AdcValue;
    return intact;
  }
  net_->Cycle(link_);
  const NetConverter& converter = net_->Converters().front();
  counts = converter.counts;
  st_.AdcValue = counts;  // what the view shows
  why = converter.why;
  return converter.intact;
}

void Monitor::Tick() {
  if (tickRunning_) return;
  tickRunning_ = true;
  // Clears the flag on every way out, an exception included; left set, it would make each later
  // tick return at once.
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{tickRunning_};

  // Before the read, so that the stop and resume rows stand in the record ahead of this reading's
  // row.
  if (markGaps_) MarkGap();
  const auto began = link_.clock.Now();
  if (converters_.size() > 1) {
    TickNet(began);
  } else {
    IdentifyFirst();
    // Empties the list of problems, so that SinceMark below gives this reading's alone.
    boxes_.Mark();
    DropReason why = DropReason::kNone;
    Counts counts{};
    const bool intact = Read(counts, why);
    Reading reading =
        MakeReading(st_, First().Id(), counts, intact, boxes_.SinceMark(), why, wall_.Now(), link_.clock.Now());
    First().Took(reading);
    if (net_) reading.cycle = reading.mono - began;
    shown_.Take(reading);
    for (ReadingConsumer* consumer : consumers_) consumer->Take(reading);
    // A reading without any problem: the next problem is news again.
    if (intact && !boxes_.AskedSinceMark()) boxes_.Rearm();
  }
  // Measured over the whole tick, consumers included, not just the time on the wire.
  if (net_) KeepPace(link_.clock.Now() - began);
}

void Monitor::TickNet(std::chrono::nanoseconds began) {
  boxes_.Mark();
  for (auto& converter : converters_) converter->Problems().Mark();
  net_->Cycle(link_);
  // Taken once after the cycle: all its readings carry the same time and the same cycle length.
  const WallTime wall = wall_.Now();
  const auto mono = link_.clock.Now();
  // The net's problems are every converter's; then its own.
  auto problems = [&](const ProblemBoxes& own) {
    // The net's problems go first, so a dropped reading's Headline names the net's fault before
    // the converter's own.
    std::vector<Problem> all = boxes_.SinceMark();
    all.insert(all.end(), own.SinceMark().begin(), own.SinceMark().end());
    return all;
  };
  auto rearm = [&](ProblemBoxes& own, const Reading& reading) {
    if (reading.intact && !own.AskedSinceMark() && !boxes_.AskedSinceMark()) own.Rearm();
  };
  bool anyIntact = false;
  for (std::size_t i = 0; i < converters_.size(); ++i) {
    Converter& converter = *converters_[i];
    const NetConverter& wire = *converter.Wire();
    anyIntact = anyIntact || wire.intact;
    ProblemBoxes& own = converter.Problems();
    Reading reading = MakeReading(st_, converter.Id(), wire.counts, wire.intact, problems(own), wire.why, wall, mono);
    reading.place = i;
    converter.Took(reading);
    reading.cycle = mono - began;
    if (i == 0) {
      st_.AdcValue = wire.counts;
      shown_.Take(reading);
    } else {
      // A range error from one converter's log is shown in its own boxes, and the loop goes on:
      // the consumers still get this reading, and the converters after it theirs.
      try {
        converter.Log().Take(reading);
      } catch (const RangeError& error) {
        own.ShowProblem(Problem::Error(Problem::Kind::kRangeError, error.what()));
      }
    }
    for (ReadingConsumer* consumer : consumers_) consumer->Take(reading);
    rearm(own, reading);
  }
  // One intact converter is enough here, so a converter that stays gone does not keep the net's
  // messages held back.
  if (anyIntact && !boxes_.AskedSinceMark()) boxes_.Rearm();
}

void Monitor::KeepPace(std::chrono::nanoseconds took) {
  using std::chrono::milliseconds;
  const bool behind = took >= kTickInterval;
  // Cycles of 320 and 310 ms count 1, 2 and bring the note; 320, 200 and 310 count 1, 0, 1 and do
  // not. Exactly 300 ms is already behind.
  behindInARow_ = behind ? behindInARow_ + 1 : 0;
  // Behind: each cycle follows the one before as soon as the events between
  // them are done; never two at once (the tick's guard).
  const milliseconds interval = behind ? milliseconds(0) : kTickInterval;
  // Set only on a change, because setting the interval of a running QTimer starts its wait afresh.
  if (timer_.interval() != interval.count()) timer_.setInterval(interval);
  // Said from the second such cycle in a row, once: a cycle that sets
  // converters up is long once.
  if (behindInARow_ < 2 || !paceNote_.empty()) return;
  const auto ms = std::chrono::duration_cast<milliseconds>(took).count();
  // Being non-empty is also what keeps the warning below from being said twice.
  paceNote_ = "a cycle takes " + std::to_string(ms) + " ms: readings follow one another";
  toolkit_.ShowProblem(Problem::Warning(
      Problem::Kind::kOther, "Reading the net's " + std::to_string(net_->Converters().size()) + " converters takes " +
                                 std::to_string(ms) + " ms, longer than the " +
                                 std::to_string(kTickInterval.count()) +
                                 " ms between readings: from now on each cycle follows the one before at once."));
}

void Monitor::MarkGap() {
  const auto mono = link_.clock.Now();
  const WallTime wall = wall_.Now();
  const auto last = lastTick_;
  lastTick_ = {mono, wall};
  // lastTick_ has moved on by now even with logging off, so a log started later reports no gap
  // from before it.
  if (!last || !st_.Logging) return;
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  const auto ran = mono - last->first;
  const auto moved = duration_cast<std::chrono::nanoseconds>(wall - last->second);
  // How far the wall clock moved beyond the time that really ran. With 0.3 s run and 60.3 s moved,
  // drift is 60 s: moved forward. A long pause is tested first and hides any drift; exactly 5 s is
  // no gap.
  const auto drift = moved - ran;
  std::string why;
  if (ran > kGapMost) {
    why = "no readings for " + std::to_string(duration_cast<seconds>(ran).count()) +
          " s: the monitor was stopped or held up";
  } else if (drift > kGapMost) {
    why = "the clock moved forward by " + std::to_string(duration_cast<seconds>(drift).count()) +
          " s (the machine was suspended or its time was set)";
  } else if (-drift > kGapMost) {
    why = "the clock moved back by " + std::to_string(duration_cast<seconds>(-drift).count()) + " s (its time was set)";
  } else {
    return;
  }
  // From the last reading to this one, as a stop the record can show.
  ForEachRecorder([&](Recorder& r) {
    // The stop row carries the previous tick's time, the resume row the present one.
    r.RecordAt(LogRow{LogRow::Event::kStop, {}, {}, why}, last->second);
    r.Record(LogRow{LogRow::Event::kResume, {}, {}, {}});
  });
}

void Monitor::LogClick() {
  const bool begun = log_.Begun();
  log_.Click();
  // Starts at 1 because log_, clicked above, is the first converter's log.
  for (std::size_t i = 1; i < converters_.size(); ++i) converters_[i]->Log().Click();
  if (!begun) second_.start();
}
