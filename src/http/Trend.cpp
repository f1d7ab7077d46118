/*
 * Sums rows into two rings of least and most values, then answers spans from one of them. Add
 * folds a row into both rings; Between picks a ring by the newest time added and merges its slots
 * into buckets. Cells are reused in turn, so each keeps its slot number, and both sides compare
 * that before using the contents.
 */
#include "http/Trend.h"

#include <algorithm>
#include <cmath>

namespace http {

void Trend::Fold(Ring& ring, double t, const std::array<double, 4>& values) {
  const auto at = static_cast<int64_t>(std::floor(t / static_cast<double>(ring.width)));
  // Adding the size before the second remainder keeps a negative number in range: of 3600 cells,
  // slot 3605 takes cell 5 and slot -1 takes cell 3599.
  Slot& slot = ring.cells[static_cast<std::size_t>(((at % static_cast<int64_t>(ring.cells.size())) +
                                                    static_cast<int64_t>(ring.cells.size())) %
                                                   static_cast<int64_t>(ring.cells.size()))];
  if (slot.at != at) {
    if (slot.at > at) return;  // older than what the slot holds now
    slot.at = at;
    for (std::size_t ch = 0; ch < 4; ++ch) slot.min[ch] = slot.max[ch] = static_cast<float>(values[ch]);
    return;
  }
  for (std::size_t ch = 0; ch < 4; ++ch) {
    slot.min[ch] = std::min(slot.min[ch], static_cast<float>(values[ch]));
    slot.max[ch] = std::max(slot.max[ch], static_cast<float>(values[ch]));
  }
}

void Trend::Add(double t, const std::array<double, 4>& values) {
  if (!std::isfinite(t)) return;
  latest_ = std::max(latest_, t);
  Fold(seconds_, t, values);
  Fold(minutes_, t, values);
}

Trend::Envelope Trend::Between(double from, double to, std::size_t points) const {
  Envelope out;
  // Negated so that a NaN bound also returns empty.
  if (!(to > from) || points == 0) return out;
  // Seconds while the span lies in the last hour, minutes otherwise.
  const Ring& ring = from >= latest_ - static_cast<double>(kHour) ? seconds_ : minutes_;
  const auto size = static_cast<int64_t>(ring.cells.size());
  // The slots that begin before `to`.
  const auto last = static_cast<int64_t>(std::ceil(to / static_cast<double>(ring.width))) - 1;
  // At most size slots are visited, so no cell is read twice.
  const auto first = std::max(static_cast<int64_t>(std::floor(from / static_cast<double>(ring.width))), last - size + 1);
  std::vector<Slot> buckets(points);
  const double span = to - from;
  for (int64_t at = first; at <= last; ++at) {
    const Slot& slot = ring.cells[static_cast<std::size_t>(((at % size) + size) % size)];
    if (slot.at != at) continue;
    const double t = (static_cast<double>(at) + 0.5) * static_cast<double>(ring.width);
    // The first slot's middle can lie before from, hence the clamp. Over 0 to 60 with 4 points,
    // second 30 gives 30.5 / 60 * 4 = 2.03, so bucket 2.
    const auto index = static_cast<std::size_t>(std::clamp((t - from) / span * static_cast<double>(points), 0.0,
                                                           static_cast<double>(points - 1)));
    Slot& bucket = buckets[index];
    if (bucket.at == std::numeric_limits<int64_t>::min()) {
      bucket = slot;
      // From here at only marks the bucket as filled.
      bucket.at = 0;
      continue;
    }
    for (std::size_t ch = 0; ch < 4; ++ch) {
      bucket.min[ch] = std::min(bucket.min[ch], slot.min[ch]);
      bucket.max[ch] = std::max(bucket.max[ch], slot.max[ch]);
    }
  }
  for (std::size_t i = 0; i < points; ++i) {
    if (buckets[i].at == std::numeric_limits<int64_t>::min()) continue;
    out.t.push_back(from + (static_cast<double>(i) + 0.5) * span / static_cast<double>(points));
    for (std::size_t ch = 0; ch < 4; ++ch) {
      out.min[ch].push_back(buckets[i].min[ch]);
      out.max[ch].push_back(buckets[i].max[ch]);
    }
  }
  return out;
}

}  // namespace http
