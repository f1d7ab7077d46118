#pragma once
// The record's four lines as the picture draws them: the readings' times
// and scaled values in columns, with a NaN where a line ends (a fault or
// stop stretch, a monitor that was not running), and for each channel a
// pyramid of least and greatest values, so that a view of a week asks for
// a few points per pixel column however many rows lie under it.

#include <QVector>
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "Record.h"
#include "config/Settings.h"

namespace plot {

class Trace {
 public:
  explicit Trace(ChannelSettings channels = {}) : channels_(std::move(channels)) {}

  // Takes what `s` has gained since the last call: its rows are moved out
  // of it, its stretches and breaks copied.
  void Take(Series& s);

  bool Empty() const { return keys_.empty(); }
  double First() const;  // the earliest time, of a row or a stretch
  double End() const { return end_; }  // the last row's time, of any event
  const std::vector<Stretch>& Stretches() const { return stretches_; }
  // Where the lines end on the right: at a stretch or break after the last
  // reading, else at the last row, or at `now` when that is later (a log
  // that is running; 0 otherwise).
  double HoldTo(double now) const;
  // An open stretch (no reading after it yet) reaches to here.
  double OpenTo(double now) const { return std::max(end_, now); }
  double Low() const { return low_; }
  double High() const { return high_; }
  // One channel's least and greatest value.
  double Low(std::size_t ch) const { return channelLow_[ch]; }
  double High(std::size_t ch) const { return channelHigh_[ch]; }

  // The points that draw channel `ch` from `from` to `to` over `columns`
  // pixel columns, for steps held until the next point: the rows
  // themselves where they are few, else for each column holding rows its
  // least, greatest and last value (and a NaN if a line ends in it).
  void Visible(std::size_t ch, double from, double to, int columns, double holdTo, QVector<double>& keys,
               QVector<double>& values) const;
  // The four values held at `t`; NaN where no line is drawn there.
  std::array<double, 4> At(double t, double holdTo) const;
  // Each reading row from `from` to `to`, scaled.
  void Rows(double from, double to, const std::function<void(double, const std::array<double, 4>&)>& each) const;

 private:
  // Least and greatest values of blocks of 8, 16, 32… points, NaN aside,
  // and whether a NaN is among them.
  struct Pyramid {
    std::vector<std::vector<float>> low, high;
    std::vector<std::vector<std::uint8_t>> gap;
    void Grow(const std::vector<double>& v);
    void Span(const std::vector<double>& v, std::size_t from, std::size_t to, double& low, double& high,
              bool& gap) const;
  };
  void Push(double t, const std::array<double, 4>& v, bool row);

  ChannelSettings channels_;  // each channel's value of its volts
  std::vector<double> keys_;
  std::array<std::vector<double>, 4> values_;
  std::vector<std::uint8_t> row_;  // 1 for a reading row, 0 for a point that ends or holds a line
  std::array<Pyramid, 4> pyramids_;
  std::vector<Stretch> stretches_;
  std::size_t nextStretch_ = 0;  // the first stretch no reading has come after yet
  std::vector<double> breaks_;
  std::size_t nextBreak_ = 0;
  double end_ = 0;
  double low_ = 0, high_ = 0;
  std::array<double, 4> channelLow_{}, channelHigh_{};
};

}  // namespace plot
