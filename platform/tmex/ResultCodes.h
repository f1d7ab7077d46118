#pragma once
// Result codes of the driver beyond the operations' own success values.
// The README has the table of what each means and what the user can do.

#include <cstdint>

namespace tmex {

inline constexpr int16_t kOk = 1;
inline constexpr int16_t kNoAdapter = 3;  // TMSetup: nothing on the port answers as an adapter

// TMTouchReset
inline constexpr int16_t kNoPresence = 0;
inline constexpr int16_t kPresence = 1;
inline constexpr int16_t kAlarmingPresence = 2;
inline constexpr int16_t kShortCircuit = 3;

// Failures (negative)
inline constexpr int16_t kErrBadPortNumber = -10;   // start: port outside 0..9
inline constexpr int16_t kErrBadAdapterType = -11;  // start: a type digit no adapter has
inline constexpr int16_t kErrSessionInvalid = -13;  // handle never issued, ended or superseded
inline constexpr int16_t kErrNotSetUp = -14;        // TMSetup has not succeeded on this session
inline constexpr int16_t kErrNoRom = -15;           // TMStrongAccess before TMRom filled the buffer
inline constexpr int16_t kErrBadArgument = -16;     // byte or ROM word outside 0..255, null buffer
inline constexpr int16_t kErrSpeedUnsupported = -17; // TMOneWireCom: a speed the adapter does not have
inline constexpr int16_t kErrPortMissing = -20;     // the port's device file does not exist
inline constexpr int16_t kErrPortPermission = -21;  // not allowed to open it (dialout group)
inline constexpr int16_t kErrPortBusy = -22;        // another program holds the port
inline constexpr int16_t kErrPortOpen = -23;        // the port could not be opened or configured
inline constexpr int16_t kErrPortDenied = -24;      // it exists, but the system denies its use (a device policy)
inline constexpr int16_t kErrAdapterTimeout = -30;  // the adapter stopped answering
inline constexpr int16_t kErrAdapterGarbled = -31;  // the adapter's reply made no sense
inline constexpr int16_t kErrPortLost = -32;        // the port went away (unplugged)

}  // namespace tmex
