#pragma once
// A converter's readings summed up for the page's trend at two
// resolutions: each second of the last hour and each minute of the last
// week, the least and the most of each channel's volts. A request reads a
// fixed number of cells whatever span it asks for, so a week costs what an
// hour does. The cells are made as readings fill them, 20 bytes each, so a
// converter costs what it holds: at most 274 KB, a full week and hour.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace http {

class Trend {
 public:
  static constexpr int64_t kHour = 3600, kWeek = 7 * 24 * 3600;
  // The times a trend can hold, in seconds since the epoch: a slot's number
  // is kept in 32 bits (to early 2106).
  static constexpr double kEarliest = 1, kLatest = 4294967295.0;
  // The volts it can hold, in steps of 1/65536 of the converter's widest
  // range (5.12 V: its 16-bit resolution there). Beyond them, clamped.
  static constexpr double kMostVolts = 5.12;

  // A row at `t` seconds since the epoch; a time it cannot hold is left out.
  void Add(double t, const std::array<double, 4>& volts);

  // At most `points` buckets of equal time over [from, to], each with the
  // least and most of each channel; buckets without a row are left out.
  struct Envelope {
    std::vector<double> t;  // each bucket's middle
    std::array<std::vector<float>, 4> min, max;
  };
  Envelope Between(double from, double to, std::size_t points) const;

  // The bytes its cells take now.
  std::size_t Bytes() const;

 private:
  struct Slot {
    uint32_t at = 0;  // the slot's number, seconds or minutes since the epoch; 0 empty
    std::array<uint16_t, 4> min{}, max{};
  };
  static constexpr std::size_t kPage = 256;  // slots made at a time
  using Page = std::array<Slot, kPage>;
  struct Ring {
    int64_t width;      // seconds a slot
    std::size_t size;   // slots
    std::vector<std::unique_ptr<Page>> pages;
    const Slot* Find(int64_t at) const;
    Slot& Make(int64_t at);
  };
  static void Fold(Ring& ring, double t, const std::array<double, 4>& volts);
  void Cells(const Ring& ring, double from, double to, std::size_t points, Envelope& out) const;

  Ring seconds_{1, static_cast<std::size_t>(kHour), {}};
  Ring minutes_{60, static_cast<std::size_t>(kWeek / 60), {}};
  double latest_ = 0;
};

}  // namespace http
