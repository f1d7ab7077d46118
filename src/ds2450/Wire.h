#pragma once
// The DS2450's transactions in their parts, for the reading the window does
// (Adc) and for the one of a whole net the service does (Net): the set-up's
// checked writes, the session of a reading, the Convert command with its
// wait, and page 0 read on into channel A's control bytes.

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

#include "core/DropReason.h"
#include "onewire/Link.h"
#include "tmex/Ds2450Codes.h"

namespace ds2450_wire {

using namespace tmex::ds2450;

inline constexpr uint8_t kRead = 0xFF;
inline constexpr uint8_t kAllChannels = 0x0F;
inline constexpr uint8_t kNoPresets = 0x00;

inline constexpr const char* kPlaceSetUpReset = "Problem at TMTouchRest of set up ADC";

// Channel A's control bytes as the set-up leaves them: 8 bits, output off;
// 5.12 V range with the power-on flag (bit 7) clear.
inline constexpr uint8_t kControlA = 0x08;
inline constexpr uint8_t kRangeA = kIR;
inline constexpr uint8_t kRangeMask = kPOR | kIR;
// Among several converters, channel A's OC bit carries the cycle's mark
// (it does nothing while the channel is an input) and both its alarms are on.
inline constexpr uint8_t kOutputControl = 0x40;
inline constexpr uint8_t kAlarmsOn = kAEL | kAEH;

// How long a reading waits for the converter to report completion. The
// longest conversion the device can do (four channels at 16 bits) takes
// 5.28 ms; a failing adapter or a converter that never finishes must not
// hold the window for longer than this.
inline constexpr std::chrono::milliseconds kConversionWaitLimit{50};

inline bool ResetOk(int16_t result) { return result == 1 || result == 2; }
inline bool IsByte(int16_t result) { return result >= 0 && result <= 255; }

// Selects the converter for one attempt (0 the first of a write, then its
// retries); false when it did not answer.
using Select = std::function<bool(int attempt)>;

// False when some touch failed at the adapter.
bool TouchAll(Link& link, std::initializer_list<uint8_t> bytes);
void CopyRomWords(MonitorState& st);
// The set-up's two writes, each up to five attempts on the converter that
// `select` picks, every byte checked; `garbledMessage` is said when five
// attempts in a row came back with other bytes than were written. True when
// the converter holds both.
bool WriteSettings(Link& link, const Select& select, const std::string& garbledMessage);
// Write Memory from `address` on to whatever was selected, each byte's CRC16
// and read-back checked: false unless every byte arrived as sent.
bool WriteChecked(Link& link, uint8_t address, std::initializer_list<uint8_t> bytes);
// Up to five attempts of `write` on the converter `select` picks; `garbled`
// when the last came back with other bytes than were written.
bool AttemptWriteOf(Link& link, const Select& select, const std::function<bool(Link&)>& write, bool& garbled);
// What is said of a converter, named as the files name it, that does not
// answer (its ID to be checked `where`), or that did not take its settings.
std::string NotAnsweringText(const std::string& named, const std::string& where);
std::string NotTakingSettingsText(const std::string& named);
// Ends the session, and says a pending session error.
void EndAndReport(Link& link);
// The session for one reading: started, set up and given the converter's
// ROM. False when the session did not survive; `fault` when anything failed.
bool OpenReadingSession(Link& link, bool& fault);
// The Convert command (all four channels, no presets) to whatever was
// selected, with its answer and the wait for its end: whether it was taken
// as sent and finished.
bool Convert(Link& link, bool& fault);
// Bytes of read slots that span the conversion (2.72 ms for four channels
// at 8 bits) twice over: a byte takes about 0.56 ms at standard speed, an
// eighth of that at overdrive.
inline constexpr std::size_t kPollsAtLeastStandard = 10;
inline constexpr std::size_t kPollsAtLeastOverdrive = 86;
// Polls back to back, pumping events between tries, until the converters
// answer a read slot byte with all ones, the adapter fails, or the wait
// limit has passed and the polls have also spanned `pollsAtLeast` bytes: an
// adapter held up (a loaded machine, a slow bridge) moves few bytes in the
// limit, and a conversion it could not yet see the end of is not given up.
enum class Wait { kDone, kFailed, kTimedOut };
Wait WaitForConversion(Link& link, std::size_t pollsAtLeast = kPollsAtLeastStandard);
// Read Memory from 00h on the selected converter: page 0, its CRC16, then
// channel A's two control bytes, which show whether it is still on the
// set-up's settings. `values` receives the four high bytes. A page of ones
// only, control bytes included, is nobody's: no converter drove the line.
enum class Page { kIntact, kCorrupt, kOffSettings, kFailed, kSilent };
Page ReadPage0(Link& link, std::array<int32_t, 4>& values);
// What Read Memory from 00h answers, read whole: page 0, its CRC16 and
// channel A's two control bytes.
using Page0Answer = std::array<uint8_t, 12>;
// Whether channel A's control bytes are the set-up's; `marked`: among
// several converters, whose mark and alarms are then not compared.
bool OnSettings(int16_t control, int16_t range, bool marked);
// Why a reading was dropped, in the one order both transactions judge it:
// no page, a page whose CRC16 was wrong, a converter that lost its settings
// (`offSettings`), settings not known to be there, no conversion proven of
// this reading. kNone when it stands.
DropReason Judged(Page page, bool offSettings, bool settingsKnown, bool converted);
// Judges such an answer, channel A's control bytes given as read and not
// judged: kIntact, kCorrupt or kSilent.
Page JudgePage0(const Page0Answer& answer, std::array<int32_t, 4>& values, int16_t& control, int16_t& range);

}  // namespace ds2450_wire
