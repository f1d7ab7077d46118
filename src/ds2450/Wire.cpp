#include "ds2450/Wire.h"

#include <algorithm>

#include "onewire/LX207ba.h"
#include "onewire/SessionCheck.h"
#include "tmex/Crc.h"

namespace ds2450_wire {
namespace {

using tmex::Crc16;
using tmex::kCrc16Residue;

}  // namespace
// False when some touch failed at the adapter.
bool TouchAll(Link& link, std::initializer_list<uint8_t> bytes) {
  bool ok = true;
  for (uint8_t b : bytes) ok = IsByte(link.tmex.TMTouchByte(link.st.SessionHandle, b)) && ok;
  return ok;
}

void CopyRomWords(MonitorState& st) {
  for (std::size_t i = 0; i < st.ChipRom.size(); ++i) st.RomWords[i] = st.ChipRom[i];
}

// One data byte of a Write Memory and the converter's answer to it: the
// inverted CRC16 that goes on from `crc` with the byte, then the byte as it
// now holds it. False when the byte did not arrive as sent (or a touch
// failed); the bytes on the wire are the same either way.
bool WriteByteChecked(Link& link, uint16_t crc, uint8_t byte) {
  const int16_t echo = link.tmex.TMTouchByte(link.st.SessionHandle, byte);
  crc = Crc16(crc, byte);
  bool ok = IsByte(echo);
  for (int i = 0; i < 2; ++i) {
    const int16_t answer = link.tmex.TMTouchByte(link.st.SessionHandle, kRead);
    ok = IsByte(answer) && ok;
    crc = Crc16(crc, static_cast<uint8_t>(answer));
  }
  const int16_t stored = link.tmex.TMTouchByte(link.st.SessionHandle, kRead);
  return ok && crc == kCrc16Residue && stored == byte;
}

// Write Memory from `address` on, each byte checked.
bool WriteChecked(Link& link, uint8_t address, std::initializer_list<uint8_t> bytes) {
  bool ok = TouchAll(link, {kWriteMemory, address, 0x00});
  // The first byte's CRC covers command and address; each later one's
  // starts from its own address.
  uint16_t crc = Crc16(Crc16(Crc16(0, kWriteMemory), address), 0x00);
  for (uint8_t b : bytes) {
    ok = WriteByteChecked(link, crc, b) && ok;
    crc = ++address;
  }
  return ok;
}

// Write Memory to page 1: per channel 08h (8 bits, output off) and 01h
// (5.12 V range, alarms off).
bool SendChannelSetUp(Link& link) {
  return WriteChecked(link, kControl,
                      {kControlA, kRangeA, kControlA, kRangeA, kControlA, kRangeA, kControlA, kRangeA});
}

// Write Memory to 1Ch: 40h, powered from VCC.
bool SendPowerSetUp(Link& link) { return WriteChecked(link, kVccByte, {kVccPowered}); }

// Up to five attempts. The end test reads LastResult even when an attempt
// never got to its reset, so a failed first selection after a valid session
// check ends the loop at once; an attempt whose bytes the converter did not
// take as sent is repeated. True when an attempt's every byte was taken and
// its reset succeeded: only then does the converter hold the write.
template <typename Send>
bool AttemptWrite(Link& link, const Select& select, Send send, bool& garbled) {
  MonitorState& st = link.st;
  bool written = false;
  st.RetryCount = 0;
  do {
    garbled = false;
    if (select(st.RetryCount)) {
      const bool taken = send(link);
      st.LastResult = link.tmex.TMTouchReset(st.SessionHandle);
      if (!ResetOk(st.LastResult)) ReportProblem(link, 115, st.LastResult, kPlaceSetUpReset, true);
      written = taken && ResetOk(st.LastResult);
      garbled = !taken;
    }
    ++st.RetryCount;
  } while (st.RetryCount <= 4 && (!ResetOk(st.LastResult) || garbled));
  return written;
}

std::string NotAnsweringText(const std::string& named, const std::string& where) {
  return "The converter " + named + " does not answer. Check its ID " + where +
         " and the wiring of the 1-Wire net (data, ground and the converter's power).";
}

std::string NotTakingSettingsText(const std::string& named) {
  return "The converter " + named +
         " did not take its settings: five times its answer showed other bytes than were "
         "written. Its readings are not used until it does; check the 1-Wire net for noise "
         "(long or unterminated wires, a poor adapter).";
}

bool AttemptWriteOf(Link& link, const Select& select, const std::function<bool(Link&)>& write, bool& garbled) {
  return AttemptWrite(link, select, write, garbled);
}

// The two writes with their session checks, on the open session. Five
// attempts in a row that the converter answered with other bytes than sent
// are said in a box.
bool WriteSettings(Link& link, const Select& select, const std::string& garbledMessage) {
  MonitorState& st = link.st;
  bool channels = false, power = false, garbled = false;
  CheckSession(link, 41);
  if (st.SessionHandle >= 1) channels = AttemptWrite(link, select, SendChannelSetUp, garbled);
  if (garbled) link.ui.ShowProblem(Problem::Error(Problem::Kind::kNotTakingSettings, garbledMessage));
  CheckSession(link, 61);
  garbled = false;
  if (st.SessionHandle >= 1) power = AttemptWrite(link, select, SendPowerSetUp, garbled);
  if (garbled) link.ui.ShowProblem(Problem::Error(Problem::Kind::kNotTakingSettings, garbledMessage));
  return channels && power;
}

void EndAndReport(Link& link) {
  MonitorState& st = link.st;
  if (st.ErrText.empty()) {
    LX207ba::EndSession(link.tmex, st.SessionHandle, st.ErrText, kErrTextCapacity, st.ErrCode);
  }
  if (!st.ErrText.empty()) {
    link.ui.ShowProblem(Problem::Error(Problem::Kind::kSessionUnit, LX207ba::FormatTmexError(st.ErrText, st.ErrCode)));
  }
}

// Polls back to back, pumping events between tries, until the converter
// answers a read slot byte with all ones, the adapter fails, or the wait
// limit has passed.
Wait WaitForConversion(Link& link, std::size_t pollsAtLeast) {
  MonitorState& st = link.st;
  const auto deadline = link.clock.Now() + kConversionWaitLimit;
  for (std::size_t polls = 1;; ++polls) {
    const int16_t answer = link.tmex.TMTouchByte(st.SessionHandle, kRead);
    if (answer == 255) return Wait::kDone;
    if (answer < 0) return Wait::kFailed;
    if (link.clock.Now() >= deadline && polls >= pollsAtLeast) return Wait::kTimedOut;
    link.ui.ProcessMessages();
  }
}

// The Convert command's answer: the inverted CRC16 over command, input
// select and read-out control, as the converter received them. A touch
// that failed at the adapter sets `failed`.
bool ConvertAnswerRight(Link& link, bool& failed) {
  uint16_t crc = Crc16(Crc16(Crc16(0, kConvert), kAllChannels), kNoPresets);
  bool ok = true;
  for (int i = 0; i < 2; ++i) {
    const int16_t answer = link.tmex.TMTouchByte(link.st.SessionHandle, kRead);
    ok = IsByte(answer) && ok;
    crc = Crc16(crc, static_cast<uint8_t>(answer));
  }
  if (!ok) failed = true;
  return ok && crc == kCrc16Residue;
}

// Read Memory from 00h: page 0, its CRC16, then on into channel A's two
// control bytes on page 1, which show whether the converter is still on the
// set-up's settings. `values` receives the four high bytes.
Page JudgePage0(const Page0Answer& answer, std::array<int32_t, 4>& values, int16_t& control, int16_t& range) {
  uint16_t crc = Crc16(Crc16(Crc16(0, kReadMemory), kResults), 0x00);
  for (std::size_t i = 0; i < 10; ++i) crc = Crc16(crc, answer[i]);
  for (std::size_t ch = 0; ch < 4; ++ch) values[ch] = answer[2 * ch + 1];  // the low byte is below the 8 bits
  control = answer[10];
  range = answer[11];
  if (std::all_of(answer.begin(), answer.end(), [](uint8_t b) { return b == 0xFF; })) return Page::kSilent;
  return crc == kCrc16Residue ? Page::kIntact : Page::kCorrupt;
}

Page ReadPage0(Link& link, std::array<int32_t, 4>& values) {
  MonitorState& st = link.st;
  bool failed = !TouchAll(link, {kReadMemory, kResults, 0x00});
  Page0Answer answer{};
  for (uint8_t& byte : answer) {
    const int16_t read = link.tmex.TMTouchByte(st.SessionHandle, kRead);
    if (IsByte(read)) byte = static_cast<uint8_t>(read);
    else failed = true;
  }
  if (failed) return Page::kFailed;
  int16_t control = 0, range = 0;
  const Page page = JudgePage0(answer, values, control, range);
  if (page != Page::kIntact) return page;
  return OnSettings(control, range, false) ? Page::kIntact : Page::kOffSettings;
}

bool OnSettings(int16_t control, int16_t range, bool marked) {
  const uint8_t rangeMask = marked ? kRangeMask | kAlarmsOn : kRangeMask;
  const uint8_t rangeWanted = marked ? kRangeA | kAlarmsOn : kRangeA;
  const int controlMask = marked ? ~kOutputControl : 0xFF;
  return (control & controlMask) == kControlA && (range & rangeMask) == rangeWanted;
}

DropReason Judged(Page page, bool offSettings, bool settingsKnown, bool converted) {
  if (page == Page::kFailed || page == Page::kSilent) return DropReason::kNoAnswer;
  if (page == Page::kCorrupt) return DropReason::kPageCrcWrong;
  if (offSettings || page == Page::kOffSettings) return DropReason::kOffSettings;
  if (!settingsKnown) return DropReason::kNotSetUp;
  if (!converted) return DropReason::kNotConverted;
  return DropReason::kNone;
}

// The session for one reading: started, set up (which clears a pending
// error whose cause has gone) and given the converter's ROM. False when the
// session did not survive.
bool OpenReadingSession(Link& link, bool& fault) {
  MonitorState& st = link.st;
  st.SessionHandle = link.tmex.TMExtendedStartSession(st.PortNum, st.PortType, 0);
  if (st.SessionHandle < 1) {
    fault = true;
    ReportProblem(link, 143, st.SessionHandle,
                  "TMExtendedStartSession once at CC835 reported problem: ");
  }
  st.LastResult = link.tmex.TMSetup(st.SessionHandle);
  if (st.LastResult != 1) {
    fault = true;
    ReportProblem(link, 145, st.LastResult,
                  "Be sure you have the right Port Number and Adapter Type specified in the .ini "
                  "file. TMSetUp once at CC842 reported problem: ");
  } else if (!st.ErrText.empty()) {
    // The session layer works again: the pending error's cause has gone.
    st.ErrText.clear();
    st.ErrCode = st.LastResult;
    st.ConverterSetUp = false;
  }
  CopyRomWords(st);
  st.LastResult = link.tmex.TMRom(st.SessionHandle, st.StateBuffer.data(), st.RomWords.data());
  if (st.LastResult != 1) ReportProblem(link, 146, st.LastResult, "CC TMRom reported problem: ");

  CheckSession(link, 241);
  if (st.SessionHandle < 1) {
    st.ConverterSetUp = false;
    return false;
  }
  return true;
}

// The convert command with its answer and the wait for its end: whether the
// converter took it as sent and finished.
bool Convert(Link& link, bool& fault) {
  const bool sent = TouchAll(link, {kConvert, kAllChannels, kNoPresets});
  if (!sent) fault = true;
  CheckSession(link, 142);
  const bool answered = ConvertAnswerRight(link, fault);
  CheckSession(link, 3);
  const Wait wait = WaitForConversion(link);
  if (wait == Wait::kFailed) fault = true;
  return sent && answered && wait == Wait::kDone;
}


}  // namespace ds2450_wire
