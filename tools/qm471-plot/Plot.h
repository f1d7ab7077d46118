#pragma once
// The picture of a record: the four channels' values against local time as
// steps held until the next row, fault stretches shaded and breaking the
// lines, stop-to-resume stretches left empty and marked. QCustomPlot draws
// a min/max envelope per pixel column where there are more rows than pixels.

#include <array>
#include <string>

#include "Record.h"
#include "app/Settings.h"

class QCustomPlot;

namespace plot {

// The channels' colours, A to D; the shades of fault and stop stretches.
extern const std::array<unsigned, 4> kChannelRgb;
inline constexpr unsigned kFaultRgb = 0xffd6d6;
inline constexpr unsigned kStopRgb = 0xe4e4e4;

// Draws `s` into `plot`, named and scaled as `settings` says; the time axis
// spans `from` to `to` (seconds since the epoch), the whole record when both
// are 0.
void Draw(QCustomPlot& plot, const Series& s, const Settings& settings, double from = 0, double to = 0);

}  // namespace plot
