/*
 * Decides what a reading adds to the memo and the record. Click starts, stops or resumes the log,
 * and Take writes only while it runs; both work on logging_ and lastLogged_, which belong to the
 * caller. lastRowAt_ times the quiet spells, and inFaultStretch_ keeps a run of bad readings to
 * one row.
 */
#include "monitor/ChangeLog.h"

#include "core/RangeError.h"

std::string BuildLogLine(const Reading& reading) {
  std::string line;
  for (int32_t value : reading.counts) line += std::to_string(value) + '\t';
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    if (ch > 0) line += '\t';
    CheckedByte(reading.counts[ch]);
    line += reading.classes[ch];
  }
  return line;
}

void ChangeLog::Click() {
  const bool first = !begun_;
  if (first) {
    view_.ClearLog();
    record_.Begin();
    begun_ = true;
  }
  if (logging_) {
    view_.AppendLog(kStopMarker);
    record_.Record({LogRow::Event::kStop, {}, {}, {}});
    logging_ = false;
    view_.SetLogCaption("Resume Log");
  } else {
    if (!first) record_.Record({LogRow::Event::kResume, {}, {}, {}});
    // Take measures the first intact reading after a start against these values, not against the
    // last one logged before the stop.
    lastLogged_ = {1, 55, 200, 254};
    logging_ = true;
    inFaultStretch_ = false;
    lastRowAt_.reset();
    view_.SetLogCaption("Stop Log");
  }
}

void ChangeLog::RecordReading(LogRow::Event event, const Reading& reading) {
  LogRow row{event, reading.counts, {}, {}};
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    CheckedByte(reading.counts[ch]);
    row.classes[ch] = reading.classes[ch];
  }
  record_.Record(row);
  lastRowAt_ = reading.mono;
}

void ChangeLog::Take(const Reading& reading) {
  const auto now = reading.mono;
  if (!lastRowAt_) lastRowAt_ = now;  // the log's start counts as a row
  // Worked out before the next line clears the flag.
  const bool endsFault = reading.intact && inFaultStretch_;
  if (reading.intact) inFaultStretch_ = false;
  if (!reading.intact && logging_ && !inFaultStretch_) {
    record_.Record(LogRow{LogRow::Event::kFault, {}, {}, reading.Headline()});
    inFaultStretch_ = true;
    lastRowAt_ = now;
  }
  if (!reading.intact || !logging_) return;
  Counts last{};
  for (std::size_t ch = 0; ch < kChannels; ++ch) last[ch] = lastLogged_[ch];
  if (reading.MovedFrom(last)) {
    // Built first because it throws on a count outside 0..255, leaving the memo, the record and
    // lastLogged_ untouched.
    const std::string line = BuildLogLine(reading);
    for (std::size_t ch = 0; ch < kChannels; ++ch) lastLogged_[ch] = CheckedByte(reading.counts[ch]);
    view_.AppendLog(line);
    RecordReading(LogRow::Event::kReading, reading);
  } else if (endsFault || now - *lastRowAt_ >= kQuietRowAfter) {
    RecordReading(LogRow::Event::kUnchanged, reading);
  }
}
