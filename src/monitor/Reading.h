#pragma once
// One reading as a value. The monitor makes it once per tick, right after
// the converter was read, and hands it in order to whatever takes readings:
// the view and the log, the publisher, systemd's notifier. What they all
// need of it (volts, size classes, the first problem, the change test) is
// worked out here, once.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/DropReason.h"
#include "core/MonitorState.h"
#include "core/Problem.h"

inline constexpr std::size_t kChannels = 4;
using Counts = std::array<int32_t, kChannels>;

// At 8 bits over the 5.12 V range a count is 20 mV: two hundredths of a volt.
inline constexpr int kHundredthsOfAVoltPerCount = 2;

// S below BoundarySM, L above BoundaryML; L wins when the two cross.
char SizeClass(const MonitorState& st, uint8_t value);

// Some channel differs from `last` by at least `sensitivity` (64-bit, so
// that a driver code near INT32_MIN cannot overflow).
bool MovedBy(const Counts& now, const Counts& last, uint8_t sensitivity);

// What a converter's readings and checks came to since the monitor
// started: readings taken, readings dropped by reason (a result page whose
// CRC16 was wrong among them), and on the service's net bytes or marks that
// did not read back as written (a set-up's, a cycle's mark and settings)
// and set-up writes tried again. Counted once, where the reading is made;
// every output shows these.
struct Checks {
  uint64_t intact = 0;
  std::array<uint64_t, kDropReasons.size()> dropped{};  // by IndexOf(reason)
  uint64_t readBackMismatches = 0;
  uint64_t retries = 0;

  uint64_t Dropped(DropReason reason) const { return dropped[IndexOf(reason)]; }
  uint64_t CrcFailures() const { return Dropped(DropReason::kPageCrcWrong); }
  uint64_t AllDropped() const;
  // One more reading: taken, or dropped for `why`.
  void Count(bool taken, DropReason why);
  friend bool operator==(const Checks&, const Checks&) = default;
};

struct Reading {
  std::string converter;            // the sixteen hex digits of its ID
  // Its converter's place in the monitor's order, which every output's
  // converters follow: 0 for the one of QM471ini.txt.
  std::size_t place = 0;
  WallTime wall{};                  // when it was taken, as the record says it
  std::chrono::nanoseconds mono{};  // the same on the monotonic clock
  Counts counts{};                  // as the driver left them; zeros when not intact
  std::array<double, kChannels> volts{};
  std::array<char, kChannels> classes{};  // S, M or L; '?' for a count outside a byte
  bool intact = false;
  uint8_t sensitivity = 0;  // the setting in force when it was taken
  // Asked for while it was taken, shown or not, in order; a dropped
  // reading's last is the note that says why.
  std::vector<Problem> problems;
  // Why a reading that is not intact was dropped, as the read gave it (its
  // last problem's note says it); kNone for an intact one.
  DropReason dropped = DropReason::kNone;
  // Its converter's count so far, this reading included; and on the
  // service's net how long the cycle that took it ran (zero for the
  // window's reading).
  Checks checks;
  std::chrono::nanoseconds cycle{};

  // What a dropped reading is recorded and published with: its first
  // problem. Empty for an intact reading.
  std::string Headline() const;
  // The change test: some channel moved from `last` by the sensitivity.
  bool MovedFrom(const Counts& last) const { return MovedBy(counts, last, sensitivity); }
};

// The reading the state holds after the converter was read. `problems` are
// the reading's own; `dropped`, for a reading that is not intact, why. A
// reading that is not intact has zeros, whatever the state holds.
Reading MakeReading(const MonitorState& st, bool intact, std::vector<Problem> problems, DropReason dropped,
                    WallTime wall, std::chrono::nanoseconds mono);
// Another converter's reading, on the settings in `st`.
Reading MakeReading(const MonitorState& st, const std::string& converter, const Counts& counts, bool intact,
                    std::vector<Problem> problems, DropReason dropped, WallTime wall, std::chrono::nanoseconds mono);

// What takes each reading that ran to its end, in the order the monitor was
// given them: the window's view and the log, a publisher, a notifier, a file
// of another format.
class ReadingConsumer {
 public:
  virtual ~ReadingConsumer() = default;
  virtual void Take(const Reading& reading) = 0;
};
