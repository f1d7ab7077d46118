#pragma once
// The sampling tick: read, show, log what changed by at least the
// sensitivity, wink.

#include <chrono>
#include <cstdint>
#include <string>

#include "core/MonitorState.h"
#include "monitor/MonitorView.h"
#include "onewire/Link.h"

// S below BoundarySM, L above BoundaryML; L wins when the two cross.
char SizeClass(const MonitorState& st, uint8_t value);

// Some channel differs from LastLogged by at least Sensitivity.
bool LogLineDue(const MonitorState& st);

// Four readings and four class letters, tab-separated. Throws RangeError for
// a reading outside 0..255.
std::string BuildLogLine(const MonitorState& st);

// How long intact readings may go without a row before one says that the
// monitor still reads and they are unchanged.
inline constexpr std::chrono::minutes kQuietRowAfter{10};

// Everything after the reading itself, at monotonic time `now`; throws
// RangeError (after the labels are shown) when a line is due and a reading
// does not fit a byte. A reading that did not arrive intact is shown but
// never logged; while the log runs, the first of a stretch of them is
// recorded as a fault, with the first problem of the tick or else `why` as
// its note. An intact reading that logs no line is recorded as unchanged
// when it ends a fault stretch or kQuietRowAfter has passed without a row.
void ShowAndLog(MonitorState& st, MonitorView& view, RecordSink& record, bool intact = true,
                const std::string& why = {}, std::chrono::nanoseconds now = {});
