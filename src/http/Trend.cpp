/*
 * Keeps the least and most of four channels in two rings, one slot a second and one a minute, and
 * reads envelopes back from them. Add folds a row into both rings; a slot's number modulo the
 * ring's size picks its place, so newer rows overwrite old ones and no sweep is needed. Between
 * picks a ring by `latest_`, which Add moves, and Cells gathers its slots into buckets. Nothing
 * here locks, so a caller must keep Add apart from reads on other threads.
 */
#include "http/Trend.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace http {
namespace {

constexpr double kStep = Trend::kMostVolts / 65536;

uint16_t Steps(double volts, bool up) {
  // A volt on a step stays on it, whatever the division's last bit.
  const double steps = volts / kStep;
  const double rounded = up ? std::ceil(steps - 1e-6) : std::floor(steps + 1e-6);
  return static_cast<uint16_t>(std::clamp(rounded, 0.0, 65535.0));
}

// `at` is a slot number of at least 1 here.
std::size_t Index(int64_t at, std::size_t size) {
  return static_cast<std::size_t>(at) % size;
}

}  // namespace

// The stored number must match, since the place may still hold an earlier turn of the ring:
// seconds 3605 and 7205 share place 5.
const Trend::Slot* Trend::Ring::Find(int64_t at) const {
  const std::size_t i = Index(at, size);
  if (i / kPage >= pages.size() || !pages[i / kPage]) return nullptr;
  const Slot& slot = (*pages[i / kPage])[i % kPage];
  return slot.at == at ? &slot : nullptr;
}

// The slot comes back with whatever it held, and Fold must compare its number. The page table is
// sized once, rounded up: 3600 slots need 15 pages.
Trend::Slot& Trend::Ring::Make(int64_t at) {
  const std::size_t i = Index(at, size);
  if (pages.empty()) pages.resize((size + kPage - 1) / kPage);
  if (!pages[i / kPage]) pages[i / kPage] = std::make_unique<Page>();
  return (*pages[i / kPage])[i % kPage];
}

void Trend::Fold(Ring& ring, double t, const std::array<double, 4>& volts) {
  const auto at = static_cast<int64_t>(std::floor(t / static_cast<double>(ring.width)));
  // Slot 0 would read as empty; in the minutes ring that leaves out times below 60 s.
  if (at < 1) return;
  Slot& slot = ring.Make(at);
  if (slot.at != at) {
    if (slot.at > at) return;  // older than what the slot holds now
    slot.at = static_cast<uint32_t>(at);
    for (std::size_t ch = 0; ch < 4; ++ch) {
      slot.min[ch] = Steps(volts[ch], false);
      slot.max[ch] = Steps(volts[ch], true);
    }
    return;
  }
  for (std::size_t ch = 0; ch < 4; ++ch) {
    slot.min[ch] = std::min(slot.min[ch], Steps(volts[ch], false));
    slot.max[ch] = std::max(slot.max[ch], Steps(volts[ch], true));
  }
}

void Trend::Add(double t, const std::array<double, 4>& volts) {
  if (!(t >= kEarliest && t <= kLatest)) return;  // NaN too
  // One NaN drops the whole row: it would pass through the clamp in Steps, and casting it to an
  // integer is undefined.
  for (double v : volts) {
    if (std::isnan(v)) return;
  }
  latest_ = std::max(latest_, t);
  Fold(seconds_, t, volts);
  Fold(minutes_, t, volts);
}

// The ring is chosen by the newest row held, not by the clock: with that at 10000 s, a span from
// 6400 reads seconds and one from 6399 minutes.
Trend::Envelope Trend::Between(double from, double to, std::size_t points) const {
  Envelope out;
  // Only a span within the times a slot can be numbered: anything else
  // would overflow the slot arithmetic.
  from = std::max(from, 0.0);
  to = std::min(to, kLatest + 1);
  // Written so that a NaN bound also ends here; with zero points, `points - 1` in Cells would wrap
  // round.
  if (!(to > from) || points == 0) return out;
  // Seconds while the span lies in the last hour, minutes otherwise.
  Cells(from >= latest_ - static_cast<double>(kHour) ? seconds_ : minutes_, from, to, points, out);
  return out;
}

void Trend::Cells(const Ring& ring, double from, double to, std::size_t points, Envelope& out) const {
  const auto size = static_cast<int64_t>(ring.size);
  const auto width = static_cast<double>(ring.width);
  // The slots that begin before `to`, at most one ring's worth.
  const auto last = static_cast<int64_t>(std::ceil(to / width)) - 1;
  // For minutes from 90 s to 240 s this gives slots 1 to 3. The ring-size bound keeps a place from
  // being visited twice.
  const auto first = std::max({static_cast<int64_t>(std::floor(from / width)), last - size + 1, int64_t{1}});
  struct Bucket {
    bool any = false;
    std::array<uint16_t, 4> min{}, max{};
  };
  std::vector<Bucket> buckets(points);
  const double span = to - from;
  for (int64_t at = first; at <= last; ++at) {
    const Slot* slot = ring.Find(at);
    if (slot == nullptr) continue;
    // A slot counts by its middle. The first may begin before `from`, and its middle too, hence
    // the clamp to bucket 0.
    const double t = (static_cast<double>(at) + 0.5) * width;
    const auto index = static_cast<std::size_t>(
        std::clamp((t - from) / span * static_cast<double>(points), 0.0, static_cast<double>(points - 1)));
    Bucket& bucket = buckets[index];
    // The first slot is copied, because the zeros a bucket starts with would otherwise win as the
    // least.
    if (!bucket.any) {
      bucket = {true, slot->min, slot->max};
      continue;
    }
    for (std::size_t ch = 0; ch < 4; ++ch) {
      bucket.min[ch] = std::min(bucket.min[ch], slot->min[ch]);
      bucket.max[ch] = std::max(bucket.max[ch], slot->max[ch]);
    }
  }
  for (std::size_t i = 0; i < points; ++i) {
    if (!buckets[i].any) continue;
    out.t.push_back(from + (static_cast<double>(i) + 0.5) * span / static_cast<double>(points));
    for (std::size_t ch = 0; ch < 4; ++ch) {
      out.min[ch].push_back(static_cast<float>(buckets[i].min[ch] * kStep));
      out.max[ch].push_back(static_cast<float>(buckets[i].max[ch] * kStep));
    }
  }
}

std::size_t Trend::Bytes() const {
  std::size_t bytes = sizeof *this;
  for (const Ring* ring : {&seconds_, &minutes_}) {
    bytes += ring->pages.capacity() * sizeof(std::unique_ptr<Page>);
    for (const auto& page : ring->pages) bytes += page ? sizeof(Page) : 0;
  }
  return bytes;
}

}  // namespace http
