/*
 * Turns the counts of one read into a Reading that its takers need not work out again. MakeReading
 * fills in counts, volts and classes, then puts the note of a drop behind the problems already
 * there, so Headline gives the earliest problem and the note only when nothing came before it.
 */
#include "monitor/Reading.h"

#include <cstdlib>

char SizeClass(const MonitorState& st, uint8_t value) {
  // A value equal to a boundary stays M: with boundaries 100 and 150, 99 is S, 100 and 150 are M,
  // 151 is L.
  char cls = 'M';
  if (value < st.BoundarySM) cls = 'S';
  if (value > st.BoundaryML) cls = 'L';
  return cls;
}

bool MovedBy(const Counts& now, const Counts& last, uint8_t sensitivity) {
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    // With sensitivity 2, 100 to 102 has moved and 100 to 101 has not; with 0 every reading counts
    // as moved.
    if (std::llabs(int64_t{now[ch]} - last[ch]) >= sensitivity) return true;
  }
  return false;
}

std::string Reading::Headline() const {
  if (intact || problems.empty()) return {};
  return problems.front().text;
}

uint64_t Checks::AllDropped() const {
  uint64_t all = 0;
  for (uint64_t n : dropped) all += n;
  return all;
}

void Checks::Count(bool taken, DropReason why) {
  if (taken) ++intact;
  else ++dropped[IndexOf(why)];
}

Reading MakeReading(const MonitorState& st, bool intact, std::vector<Problem> problems, DropReason dropped,
                    WallTime wall, std::chrono::nanoseconds mono) {
  return MakeReading(st, st.ChipIdText, st.AdcValue, intact, std::move(problems), dropped, wall, mono);
}

Reading MakeReading(const MonitorState& st, const std::string& converter, const Counts& counts, bool intact,
                    std::vector<Problem> problems, DropReason dropped, WallTime wall, std::chrono::nanoseconds mono) {
  Reading r;
  r.converter = converter;
  r.wall = wall;
  r.mono = mono;
  // A session that could not be had leaves the state's previous counts,
  // which are not this reading's.
  if (intact) r.counts = counts;
  r.intact = intact;
  r.sensitivity = st.Sensitivity;
  for (std::size_t ch = 0; ch < kChannels; ++ch) {
    const int32_t count = r.counts[ch];
    // One division of whole numbers: the double nearest the decimal (3.3,
    // where 165 x 0.02 gives 3.3000000000000003).
    r.volts[ch] = static_cast<double>(int64_t{count} * kHundredthsOfAVoltPerCount) / 100.0;
    // The range is tested before the cast, which would turn 256 into 0. A dropped reading's zeros
    // get a class too, so check intact before using it.
    r.classes[ch] = count >= 0 && count <= 255 ? SizeClass(st, static_cast<uint8_t>(count)) : '?';
  }
  r.problems = std::move(problems);
  if (!intact && dropped != DropReason::kNone) {
    r.dropped = dropped;
    r.problems.push_back(Problem::Note(Problem::Kind::kDropped, RowOf(dropped).text));
  }
  return r;
}
