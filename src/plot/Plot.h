#pragma once
// The picture of a record: the four channels' values against local time as
// steps held until the next row, fault stretches shaded and breaking the
// lines, stop-to-resume stretches left empty and marked. Before each
// redraw only the points the view needs go to QCustomPlot: a few per pixel
// column where there are more rows than pixels.

#include <QMetaObject>
#include <QPointer>
#include <array>
#include <string>
#include <vector>

#include "Record.h"
#include "Trace.h"
#include "config/Settings.h"

class QCustomPlot;
class QCPAxis;
class QCPGraph;
class QCPLayerable;

namespace plot {

// The channels' colours, A to D; the shades of fault and stop stretches.
extern const std::array<unsigned, 4> kChannelRgb;
inline constexpr unsigned kFaultRgb = 0xffd6d6;
inline constexpr unsigned kStopRgb = 0xe4e4e4;

// A channel's name as the legend and the readout give it: "Battery (V)".
std::string ChannelLabel(const ChannelSetting& c);

// A running log writes a row at least every ten minutes: a record whose
// last row is more recent than this, and not stopped, is being written.
inline constexpr double kRunningWithin = 11 * 60;

class Chart {
 public:
  // `title`, when given, heads the picture (the converter's name).
  Chart(QCustomPlot& plot, const Settings& settings, const std::string& title = {});
  ~Chart();
  Chart(const Chart&) = delete;
  Chart& operator=(const Chart&) = delete;

  // Takes the rows and stretches `s` has gained (its rows are moved out).
  void Take(Series& s);
  // While a running log is followed, its lines are held up to `now`
  // (seconds since the epoch); 0 when not.
  void SetNow(double now);
  double HoldTo() const { return trace_.HoldTo(now_); }
  // The log is being written at `now`: its last row recent, and not stopped.
  bool Running(double now) const;
  // The value axis a channel is drawn against: one for each unit.
  QCPAxis* AxisOf(std::size_t ch) const { return axes_[ch]; }
  const Trace& Data() const { return trace_; }
  // The time axis from `from` to `to`, the whole record when both are 0.
  void Show(double from = 0, double to = 0);
  void ShowChannel(std::size_t ch, bool shown);
  bool Shown(std::size_t ch) const;

 private:
  void Feed();  // the view's points into the graphs

  QCustomPlot& plot_;
  Settings settings_;
  Trace trace_;
  std::array<QCPGraph*, 4> graphs_{};
  std::array<QCPAxis*, 4> axes_{};
  QPointer<QCPLayerable> shades_;  // the stretches, drawn at each redraw from trace_; a child of the plot
  double now_ = 0;
  QMetaObject::Connection feeding_;
};

}  // namespace plot
