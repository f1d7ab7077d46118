/*
 * Keeps four channels' step lines in parallel columns ordered by time, and cuts them down to few
 * points for drawing. Take turns new rows, stretches and breaks into points, a NaN ending a line,
 * then lets each channel's Pyramid sum up the blocks that have become full. Visible finds its
 * points by binary search and thins crowded pixel columns through Pyramid::Span; At and Rows
 * search the same columns. The searches need times that never descend, so Take must be fed in time
 * order.
 */
#include "Trace.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plot {
namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr std::size_t kBlock = 8;  // points of the pyramid's lowest level

// A NaN sets gap alone. With low started at infinity and high at minus infinity, a run of NaNs
// leaves low above high, which stands for no value.
void Widen(double v, double& low, double& high, bool& gap) {
  if (std::isnan(v)) {
    gap = true;
  } else {
    low = std::min(low, v);
    high = std::max(high, v);
  }
}

}  // namespace

void Trace::Push(double t, const std::array<double, 4>& v, bool row) {
  keys_.push_back(t);
  row_.push_back(row ? 1 : 0);
  for (std::size_t ch = 0; ch < 4; ++ch) values_[ch].push_back(v[ch]);
}

void Trace::Take(Series& s) {
  const std::array<double, 4> broken{kNan, kNan, kNan, kNan};
  // The whole lists are copied again, while nextStretch_ and nextBreak_ carry on from the last
  // call: the lists may grow at their end but must not lose or reorder earlier entries.
  stretches_ = s.stretches;
  breaks_ = s.breaks;
  for (std::size_t i = 0; i < s.t.size(); ++i) {
    const double t = s.t[i];
    // A new file after an earlier run: nothing is known in between.
    for (; nextBreak_ < breaks_.size() && breaks_[nextBreak_] <= t; ++nextBreak_) Push(breaks_[nextBreak_], broken, false);
    // Held until a stretch begins: there the line ends.
    for (; nextStretch_ < stretches_.size() && stretches_[nextStretch_].from < t; ++nextStretch_) {
      std::array<double, 4> held = broken;
      if (!keys_.empty()) {
        for (std::size_t ch = 0; ch < 4; ++ch) held[ch] = values_[ch].back();
      }
      // Two points at one time: the line runs level to the stretch, then stops. With 5 read at 100
      // and a stretch from 130, they are (130, 5) and (130, NaN).
      Push(stretches_[nextStretch_].from, held, false);
      Push(stretches_[nextStretch_].from, broken, false);
    }
    std::array<double, 4> v{};
    for (std::size_t ch = 0; ch < 4; ++ch) {
      v[ch] = channels_[ch].ValueOf(s.volts[ch][i]);
      if (keys_.empty() && ch == 0) low_ = high_ = v[0];
      low_ = std::min(low_, v[ch]);
      high_ = std::max(high_, v[ch]);
      if (keys_.empty()) channelLow_[ch] = channelHigh_[ch] = v[ch];
      channelLow_[ch] = std::min(channelLow_[ch], v[ch]);
      channelHigh_[ch] = std::max(channelHigh_[ch], v[ch]);
    }
    Push(t, v, true);
  }
  for (std::size_t ch = 0; ch < 4; ++ch) pyramids_[ch].Grow(values_[ch]);
  end_ = std::max(end_, s.end);
  // The rows are stored now; left in place, the next call would add them twice.
  s.t.clear();
  for (auto& v : s.volts) v.clear();
}

double Trace::First() const {
  double first = keys_.empty() ? end_ : keys_.front();
  if (!stretches_.empty()) first = std::min(first, stretches_.front().from);
  return first;
}

// A pending stretch or break cuts the line short: last event at 100, now 160 and a stretch from
// 130 give 130; without the stretch, 160.
double Trace::HoldTo(double now) const {
  double to = std::max(end_, now);
  if (nextStretch_ < stretches_.size()) to = std::min(to, stretches_[nextStretch_].from);
  if (nextBreak_ < breaks_.size()) to = std::min(to, breaks_[nextBreak_]);
  return to;
}

void Trace::Pyramid::Grow(const std::vector<double>& v) {
  if (low.empty()) {
    low.emplace_back();
    high.emplace_back();
    gap.emplace_back();
  }
  // Full blocks alone are stored, so no entry is revised later: 20 points make two blocks, and the
  // last four wait.
  while ((low[0].size() + 1) * kBlock <= v.size()) {
    const std::size_t at = low[0].size() * kBlock;
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    bool g = false;
    for (std::size_t i = at; i < at + kBlock; ++i) Widen(v[i], lo, hi, g);
    low[0].push_back(static_cast<float>(lo));
    high[0].push_back(static_cast<float>(hi));
    gap[0].push_back(g);
  }
  for (std::size_t level = 1; low[level - 1].size() >= 2; ++level) {
    if (level == low.size()) {
      low.emplace_back();
      high.emplace_back();
      gap.emplace_back();
    }
    // Taken after the emplace_back above, which may move the outer vectors' elements and leave
    // earlier references dangling.
    const auto& lo = low[level - 1];
    const auto& hi = high[level - 1];
    const auto& g = gap[level - 1];
    // An odd last block waits for its partner: five blocks give two at the next level, then one.
    while ((low[level].size() + 1) * 2 <= lo.size()) {
      const std::size_t at = low[level].size() * 2;
      low[level].push_back(std::min(lo[at], lo[at + 1]));
      high[level].push_back(std::max(hi[at], hi[at + 1]));
      gap[level].push_back(g[at] | g[at + 1]);
    }
  }
}

void Trace::Pyramid::Span(const std::vector<double>& v, std::size_t from, std::size_t to, double& lo, double& hi,
                          bool& g) const {
  auto take = [&](std::size_t level, std::size_t block) {
    if (low[level][block] <= high[level][block]) {
      lo = std::min(lo, static_cast<double>(low[level][block]));
      hi = std::max(hi, static_cast<double>(high[level][block]));
    }
    g = g || gap[level][block] != 0;
  };
  // The whole lowest-level blocks within the span; the points before and
  // after them (and past what the pyramid holds yet) one by one.
  const std::size_t blocks = low.empty() ? 0 : low[0].size();
  // The first block is rounded up, the end down. From 5 to 50 with six blocks stored, points 5-7
  // and 48-49 are read singly and blocks 1 to 5 come from the pyramid.
  std::size_t first = (from + kBlock - 1) / kBlock;
  std::size_t end = std::min(to / kBlock, blocks);
  if (first >= end) {
    for (std::size_t i = from; i < to; ++i) Widen(v[i], lo, hi, g);
    return;
  }
  for (std::size_t i = from; i < first * kBlock; ++i) Widen(v[i], lo, hi, g);
  for (std::size_t i = end * kBlock; i < to; ++i) Widen(v[i], lo, hi, g);
  // Up the levels: an odd block at either edge is taken here, the pairs
  // between them one level up.
  for (std::size_t level = 0; first < end; ++level) {
    if (level + 1 == low.size()) {
      for (; first < end; ++first) take(level, first);
      break;
    }
    // In that case block 1 is taken here, leaving 2 to 5, which are blocks 1 and 2 one level up.
    if (first % 2 != 0) take(level, first++);
    if (end % 2 != 0) take(level, --end);
    first /= 2;
    end /= 2;
  }
}

void Trace::Visible(std::size_t ch, double from, double to, int columns, double holdTo, QVector<double>& keys,
                    QVector<double>& values) const {
  keys.clear();
  values.clear();
  if (keys_.empty()) return;
  const std::vector<double>& v = values_[ch];
  const auto begin = keys_.begin();
  // From the point held into view to the first one after it.
  std::size_t first = static_cast<std::size_t>(std::lower_bound(begin, keys_.end(), from) - begin);
  if (first > 0) --first;
  std::size_t last = static_cast<std::size_t>(std::upper_bound(begin, keys_.end(), to) - begin);
  if (last < keys_.size()) ++last;
  auto add = [&](double t, double value) {
    keys.push_back(t);
    values.push_back(value);
  };
  // A reduced column can give four points, so reduction pays only above that: 1200 columns draw up
  // to 4800 points as they are.
  if (columns <= 0 || last - first <= 4 * static_cast<std::size_t>(columns)) {
    keys.reserve(static_cast<qsizetype>(last - first + 1));
    values.reserve(keys.capacity());
    for (std::size_t i = first; i < last; ++i) add(keys_[i], v[i]);
  } else {
    keys.reserve(4 * columns + 8);
    values.reserve(keys.capacity());
    add(keys_[first], v[first]);
    std::size_t i = first + 1;
    const double width = (to - from) / columns;
    for (int c = 0; c < columns && i < last; ++c) {
      const double columnEnd = from + (c + 1) * width;
      const std::size_t j =
          static_cast<std::size_t>(std::lower_bound(begin + static_cast<std::ptrdiff_t>(i), begin + static_cast<std::ptrdiff_t>(last), columnEnd) - begin);
      // An empty column needs no point: the value before it is held across.
      if (j == i) continue;
      double lo = std::numeric_limits<double>::infinity(), hi = -lo;
      bool gap = false;
      pyramids_[ch].Span(v, i, j, lo, hi, gap);
      const double x = keys_[i];
      if (lo <= hi) {
        add(x, lo);
        add(x, hi);
      }
      // After the extremes, so the line breaks in this column; the last value follows, so that the
      // next column goes on from the right level.
      if (gap) add(x, kNan);
      if (!std::isnan(v[j - 1])) add(x, v[j - 1]);
      i = j;
    }
    for (; i < last; ++i) add(keys_[i], v[i]);
  }
  // Held up to the end of what is known.
  if (last == keys_.size() && holdTo > keys_.back() && !std::isnan(v.back())) add(holdTo, v.back());
}

// The last point at or before t counts. At a stretch's start that is the NaN, pushed after the
// held value, so the line has already ended there.
std::array<double, 4> Trace::At(double t, double holdTo) const {
  std::array<double, 4> at{kNan, kNan, kNan, kNan};
  const auto after = std::upper_bound(keys_.begin(), keys_.end(), t);
  if (after == keys_.begin() || t > holdTo) return at;
  const std::size_t i = static_cast<std::size_t>(after - keys_.begin()) - 1;
  for (std::size_t ch = 0; ch < 4; ++ch) at[ch] = values_[ch][i];
  return at;
}

void Trace::Rows(double from, double to, const std::function<void(double, const std::array<double, 4>&)>& each) const {
  for (auto i = static_cast<std::size_t>(std::lower_bound(keys_.begin(), keys_.end(), from) - keys_.begin());
       i < keys_.size() && keys_[i] <= to; ++i) {
    // Points that Take put in to hold or end a line are no readings and are passed over.
    if (row_[i] != 0) each(keys_[i], {values_[0][i], values_[1][i], values_[2][i], values_[3][i]});
  }
}

}  // namespace plot
