#include "monitor/Monitor.h"

#include "ds2450/Adc.h"

Monitor::Monitor(TmexApi& tmex, Toolkit& toolkit, MonotonicClock& clock, WallClock& wall, MonitorView& view)
    : toolkit_(toolkit),
      wall_(wall),
      boxes_(toolkit, clock),
      link_{st_, tmex, boxes_, clock},
      recorder_(
          wall, [this](const std::string& text) { toolkit_.ShowMessage(text); },
          [&view](const std::filesystem::path& file) { view.ShowRecord(file); }),
      log_(st_, view, recorder_),
      shown_(view, log_, boxes_) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Tick(); });
  second_.setInterval(1000);
  QObject::connect(&second_, &QTimer::timeout, [this] { recorder_.EverySecond(); });
}

Monitor::~Monitor() = default;

void Monitor::SetUpAdc() { ::SetUpAdc(link_); }

void Monitor::ReadByNet() {
  NetConverter converter;
  converter.rom = st_.ChipRom;
  converter.idText = st_.ChipIdText;
  converter.named = "IDA:" + st_.ChipIdText;
  converter.whereItsIdIs = "on line 4 of QM471ini.txt";
  net_ = std::make_unique<NetReader>(std::vector<NetConverter>{converter});
}

bool Monitor::Read(std::string& why) {
  if (!net_) return ReadAdc(link_, &why);
  net_->Cycle(link_);
  const NetConverter& converter = net_->Converters().front();
  st_.AdcValue = converter.counts;
  why = converter.why;
  return converter.intact;
}

void Monitor::Tick() {
  if (tickRunning_) return;
  tickRunning_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{tickRunning_};

  if (markGaps_) MarkGap();
  boxes_.Mark();
  std::string why;
  const bool intact = Read(why);
  const Reading reading = MakeReading(st_, intact, boxes_.SinceMark(), why, wall_.Now(), link_.clock.Now());
  shown_.Take(reading);
  for (ReadingConsumer* consumer : consumers_) consumer->Take(reading);
  // A reading without any problem: the next problem is news again.
  if (intact && !boxes_.AskedSinceMark()) boxes_.Rearm();
}

void Monitor::MarkGap() {
  const auto mono = link_.clock.Now();
  const WallTime wall = wall_.Now();
  const auto last = lastTick_;
  lastTick_ = {mono, wall};
  if (!last || !st_.Logging) return;
  using std::chrono::duration_cast;
  using std::chrono::seconds;
  const auto ran = mono - last->first;
  const auto moved = duration_cast<std::chrono::nanoseconds>(wall - last->second);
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
  recorder_.RecordAt(LogRow{LogRow::Event::kStop, {}, {}, why}, last->second);
  recorder_.Record(LogRow{LogRow::Event::kResume, {}, {}, {}});
}

void Monitor::LogClick() {
  const bool begun = log_.Begun();
  log_.Click();
  if (!begun) second_.start();
}
