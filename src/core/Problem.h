#pragma once
// A problem as a value: what kind of thing went wrong, how much it matters,
// and the words a person is shown. The window shows it in a box (the range
// error in the toolkit's error report); the service's journal files it under
// its priority; the record and the broker say it with the reading it spoiled.

#include <cstdint>
#include <string>

struct Problem {
  enum class Kind {
    kSessionUnit,        // the session unit's pair: "String: L27ba7 Dallas: -3"
    kStepFailed,         // a driver step's result at a location
    kSessionLost,        // a session found invalid, being re-established
    kNotAnswering,       // the converter does not answer its selection
    kNotTakingSettings,  // the set-up's writes never arrived as sent
    kRangeError,         // the one exception: a reading that does not fit a byte
    kDropped,            // why a reading was not taken: said with it, never in a box
    kVersion,            // an unexpected session unit
    kSettings,           // what start-up or a reload says of the configuration files
    kOther,
  };
  // A note is never shown by itself: it only says why, beside a reading.
  enum class Priority { kError, kWarning, kNote };

  Kind kind = Kind::kOther;
  Priority priority = Priority::kError;
  std::string text;
  // A driver step's failure: the code it gave, and whether the step was a
  // reset (whose answers are its own: 0 no presence, 3 a short). What a
  // journal puts the adapter table's words beside.
  int32_t code = 0;
  bool reset = false;

  static Problem Error(Kind kind, std::string text) { return {kind, Priority::kError, std::move(text)}; }
  static Problem Warning(Kind kind, std::string text) { return {kind, Priority::kWarning, std::move(text)}; }
  static Problem Note(Kind kind, std::string text) { return {kind, Priority::kNote, std::move(text)}; }

  friend bool operator==(const Problem&, const Problem&) = default;
};
