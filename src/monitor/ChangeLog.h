#pragma once
// The change log and its state: the Log button (start, first time clearing
// the notes; stop with a marker line; resume) and the rule that turns a
// reading into a memo line and a row of the record. The window's caption is
// drawn from this state; nothing is read back from the view.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "core/MonitorState.h"
#include "monitor/LogFile.h"
#include "monitor/MonitorView.h"
#include "monitor/Reading.h"

inline constexpr const char* kStopMarker = "- - - Stopped here - - -";

// How long intact readings may go without a row before one says that the
// monitor still reads and they are unchanged.
inline constexpr std::chrono::minutes kQuietRowAfter{10};

// Four counts and four class letters, tab-separated. Throws RangeError for
// a count outside 0..255.
std::string BuildLogLine(const Reading& reading);

class ChangeLog {
 public:
  // `st` holds Logging and LastLogged, as every routine sees them.
  ChangeLog(MonitorState& st, MonitorView& view, RecordSink& record)
      : ChangeLog(st.Logging, st.LastLogged, view, record) {}
  // A log of its own beside the monitor's (a further converter's).
  ChangeLog(bool& logging, std::array<uint8_t, 4>& lastLogged, MonitorView& view, RecordSink& record)
      : logging_(logging), lastLogged_(lastLogged), view_(view), record_(record) {}

  // The Log button.
  void Click();
  // The log's part of a tick. A reading that did not arrive intact is never
  // logged; while the log runs, the first of a stretch of them is recorded
  // as a fault with the reading's headline. An intact reading due a line
  // (by the sensitivity, against LastLogged) gives the memo line and a
  // reading row; one that logs no line is recorded as unchanged when it ends
  // a fault stretch or kQuietRowAfter has passed without a row. Throws
  // RangeError, with nothing logged, when a line or row is due and a count
  // does not fit a byte.
  void Take(const Reading& reading);

  // The log has been started at least once.
  bool Begun() const { return begun_; }

 private:
  void RecordReading(LogRow::Event event, const Reading& reading);

  bool& logging_;
  std::array<uint8_t, 4>& lastLogged_;
  MonitorView& view_;
  RecordSink& record_;
  bool begun_ = false;
  // A fault has been recorded and no intact reading has come since.
  bool inFaultStretch_ = false;
  // When the record last got a row (monotonic); none since the log started
  // or resumed.
  std::optional<std::chrono::nanoseconds> lastRowAt_;
};
