#include "ds2450/Adc.h"

#include <array>
#include <cstdint>
#include <initializer_list>

#include "onewire/LX207ba.h"
#include "onewire/SessionCheck.h"
#include "tmex/Crc.h"
#include "tmex/Ds2450Codes.h"

namespace {

using namespace tmex::ds2450;

constexpr uint8_t kRead = 0xFF;
constexpr uint8_t kAllChannels = 0x0F;
constexpr uint8_t kNoPresets = 0x00;

// Why a reading was dropped, for the log's record.
constexpr const char* kNoAnswer = "no answer";
constexpr const char* kPageCrcWrong = "page CRC wrong";
constexpr const char* kOffItsSettings = "converter off its settings";
constexpr const char* kNotConverted = "conversion not confirmed";
constexpr const char* kNotSetUp = "set-up not confirmed";

constexpr const char* kPlaceSetUpReset = "Problem at TMTouchRest of set up ADC";

// Channel A's control bytes as the set-up leaves them: 8 bits, output off;
// 5.12 V range with the power-on flag (bit 7) clear.
constexpr uint8_t kControlA = 0x08;
constexpr uint8_t kRangeA = kIR;
constexpr uint8_t kRangeMask = kPOR | kIR;

bool ResetOk(int16_t result) { return result == 1 || result == 2; }
bool IsByte(int16_t result) { return result >= 0 && result <= 255; }

// False when some touch failed at the adapter.
bool TouchAll(Link& link, std::initializer_list<uint8_t> bytes) {
  bool ok = true;
  for (uint8_t b : bytes) ok = IsByte(link.tmex.TMTouchByte(link.st.SessionHandle, b)) && ok;
  return ok;
}

void CopyRomWords(MonitorState& st) {
  for (std::size_t i = 0; i < st.ChipRom.size(); ++i) st.RomWords[i] = st.ChipRom[i];
}

using tmex::Crc16;
using tmex::kCrc16Residue;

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
bool AttemptWrite(Link& link, Send send, bool& garbled) {
  MonitorState& st = link.st;
  bool written = false;
  st.RetryCount = 0;
  do {
    garbled = false;
    if (link.tmex.TMStrongAccess(st.SessionHandle, st.StateBuffer.data()) == 1) {
      const bool taken = send(link);
      st.LastResult = link.tmex.TMTouchReset(st.SessionHandle);
      if (!ResetOk(st.LastResult)) ReportProblem(link, 115, st.LastResult, kPlaceSetUpReset);
      written = taken && ResetOk(st.LastResult);
      garbled = !taken;
    }
    ++st.RetryCount;
  } while (st.RetryCount <= 4 && (!ResetOk(st.LastResult) || garbled));
  return written;
}

// The two writes with their session checks, on the open session. Five
// attempts in a row that the converter answered with other bytes than sent
// are said in a box.
bool WriteSettings(Link& link) {
  MonitorState& st = link.st;
  bool channels = false, power = false, garbled = false;
  CheckSession(link, 41);
  if (st.SessionHandle >= 1) channels = AttemptWrite(link, SendChannelSetUp, garbled);
  if (garbled) link.ui.ShowProblem(Problem::Error(Problem::Kind::kNotTakingSettings, NotTakingSettingsMessage(st)));
  CheckSession(link, 61);
  garbled = false;
  if (st.SessionHandle >= 1) power = AttemptWrite(link, SendPowerSetUp, garbled);
  if (garbled) link.ui.ShowProblem(Problem::Error(Problem::Kind::kNotTakingSettings, NotTakingSettingsMessage(st)));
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
enum class Wait { kDone, kFailed, kTimedOut };
Wait WaitForConversion(Link& link) {
  MonitorState& st = link.st;
  const auto deadline = link.clock.Now() + kConversionWaitLimit;
  for (;;) {
    const int16_t answer = link.tmex.TMTouchByte(st.SessionHandle, kRead);
    if (answer == 255) return Wait::kDone;
    if (answer < 0) return Wait::kFailed;
    if (link.clock.Now() >= deadline) return Wait::kTimedOut;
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
enum class Page { kIntact, kCorrupt, kOffSettings, kFailed };
Page ReadPage0(Link& link, std::array<int32_t, 4>& values) {
  MonitorState& st = link.st;
  bool failed = !TouchAll(link, {kReadMemory, kResults, 0x00});
  uint16_t crc = Crc16(Crc16(Crc16(0, kReadMemory), kResults), 0x00);
  auto read = [&] {
    const int16_t byte = link.tmex.TMTouchByte(st.SessionHandle, kRead);
    if (IsByte(byte)) crc = Crc16(crc, static_cast<uint8_t>(byte));
    else failed = true;
    return byte;
  };
  for (int32_t& value : values) {
    read();  // low byte: below the 8 bits converted
    value = read();
  }
  read();
  read();
  const bool pageGood = crc == kCrc16Residue;
  const int16_t control = read();
  const int16_t range = read();
  if (failed) return Page::kFailed;
  if (!pageGood) return Page::kCorrupt;
  if (control != kControlA || (range & kRangeMask) != kRangeA) return Page::kOffSettings;
  return Page::kIntact;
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

}  // namespace

std::string NotTakingSettingsMessage(const MonitorState& st) {
  return "The converter IDA:" + st.ChipIdText +
         " did not take its settings: five times its answer showed other bytes than were "
         "written. Its readings are not used until it does; check the 1-Wire net for noise "
         "(long or unterminated wires, a poor adapter).";
}

std::string NotAnsweringMessage(const MonitorState& st) {
  return "The converter IDA:" + st.ChipIdText +
         " does not answer. Check its ID on line 4 of QM471ini.txt and the wiring of the "
         "1-Wire net (data, ground and the converter's power).";
}

void SetUpAdc(Link& link) {
  MonitorState& st = link.st;
  st.ConverterSetUp = false;
  if (st.ErrText.empty()) {
    LX207ba::StartSession(link.tmex, st.SessionHandle, st.PortNum, st.PortType, st.ErrText,
                          kErrTextCapacity, st.ErrCode);
  }
  if (!st.ErrText.empty()) {
    ReportProblem(link, 113, st.SessionHandle,
                  "TMExtendedStartSession once at GCV835 reported problem: ");
  }
  if (!st.ErrText.empty()) {
    ReportProblem(link, 115, st.ErrCode,
                  "Be sure you have the right Port Number and Adapter Type specified in the .ini "
                  "file. TMSetUp once at GCV842 reported problem: ");
  }
  if (!st.ErrText.empty()) return;

  CopyRomWords(st);
  st.LastResult = link.tmex.TMRom(st.SessionHandle, st.StateBuffer.data(), st.RomWords.data());
  if (st.LastResult != 1) ReportProblem(link, 116, st.LastResult, "GCVTMRom reported problem: ");

  st.ConverterSetUp = WriteSettings(link);
  EndAndReport(link);
}

bool ReadAdc(Link& link, std::string* why) {
  MonitorState& st = link.st;
  auto dropped = [why](const char* reason) {
    if (why != nullptr) *why = reason;
    return false;
  };
  std::array<int32_t, 4> values{};
  // Anything that may have cost the converter its settings: a failure at the
  // adapter or on the net, or the converter not answering.
  bool fault = false;
  bool notAnswering = false;
  auto select = [&] {
    const int16_t access = link.tmex.TMStrongAccess(st.SessionHandle, st.StateBuffer.data());
    if (access != 1) fault = true;
    if (access == 0) notAnswering = true;
    return access == 1;
  };

  if (!OpenReadingSession(link, fault)) return dropped(kNoAnswer);

  // Until the converter has confirmed its settings, what it converts is on
  // settings nobody knows: not a reading.
  if (!st.ConverterSetUp) st.ConverterSetUp = WriteSettings(link);
  const bool settingsKnown = st.ConverterSetUp;

  // Convert all four channels, no presets. Only a conversion the converter
  // took as sent and finished makes page 0 a fresh reading; otherwise it
  // holds the one before, or the power-on zeros.
  const bool converted = select() && Convert(link, fault);
  st.LastResult = link.tmex.TMTouchReset(st.SessionHandle);
  if (!ResetOk(st.LastResult)) {
    fault = true;
    ReportProblem(link, 246, st.LastResult, "Problem at TMTouchRest of Call for Convert");
  }

  // Read page 0 and keep each channel's high byte.
  Page page = Page::kCorrupt;
  bool pageRead = false;
  if (st.SessionHandle >= 1 && select()) {
    page = ReadPage0(link, values);
    pageRead = page != Page::kFailed;
    st.LastResult = link.tmex.TMTouchReset(st.SessionHandle);
    if (!ResetOk(st.LastResult)) {
      fault = true;
      ReportProblem(link, 115, st.LastResult, kPlaceSetUpReset);
    }
  }
  if (notAnswering) link.ui.ShowProblem(Problem::Error(Problem::Kind::kNotAnswering, NotAnsweringMessage(st)));

  EndAndReport(link);
  if (fault || page == Page::kOffSettings || page == Page::kFailed) st.ConverterSetUp = false;
  const bool intact = settingsKnown && converted && page == Page::kIntact;
  st.AdcValue = intact ? values : std::array<int32_t, 4>{};
  if (!pageRead) return dropped(kNoAnswer);
  if (page == Page::kCorrupt) return dropped(kPageCrcWrong);
  if (page == Page::kOffSettings) return dropped(kOffItsSettings);
  if (!settingsKnown) return dropped(kNotSetUp);
  if (!converted) return dropped(kNotConverted);
  if (why != nullptr) why->clear();
  return true;
}
