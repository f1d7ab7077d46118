#pragma once
// A converter's readings summed up for the page's trend at two
// resolutions: each second of the last hour and each minute of the last
// week, the least and the most of each channel's value. A request reads a
// fixed number of cells whatever span it asks for, so a week costs what an
// hour does.

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace http {

class Trend {
 public:
  static constexpr int64_t kHour = 3600, kWeek = 7 * 24 * 3600;

  // A row at `t` seconds since the epoch.
  void Add(double t, const std::array<double, 4>& values);

  // At most `points` buckets of equal time over [from, to], each with the
  // least and most of each channel; buckets without a row are left out.
  struct Envelope {
    std::vector<double> t;  // each bucket's middle
    std::array<std::vector<float>, 4> min, max;
  };
  Envelope Between(double from, double to, std::size_t points) const;

 private:
  struct Slot {
    int64_t at = std::numeric_limits<int64_t>::min();  // the slot's number: seconds or minutes
    std::array<float, 4> min{}, max{};
  };
  struct Ring {
    int64_t width;  // seconds a slot
    std::vector<Slot> cells;
  };
  static void Fold(Ring& ring, double t, const std::array<double, 4>& values);

  Ring seconds_{1, std::vector<Slot>(kHour)};
  Ring minutes_{60, std::vector<Slot>(kWeek / 60)};
  double latest_ = 0;
};

}  // namespace http
