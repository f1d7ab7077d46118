#include "ds2450/Adc.h"

#include <array>
#include <cstdint>
#include <initializer_list>

#include "onewire/LX207ba.h"
#include "onewire/SessionCheck.h"

namespace {

constexpr uint8_t kWriteMemory = 0x55;
constexpr uint8_t kReadMemory = 0xAA;
constexpr uint8_t kConvert = 0x3C;
constexpr uint8_t kRead = 0xFF;

constexpr const char* kPlaceSetUpReset = "Problem at TMTouchRest of set up ADC";

bool ResetOk(int16_t result) { return result == 1 || result == 2; }

void TouchAll(Link& link, std::initializer_list<uint8_t> bytes) {
  for (uint8_t b : bytes) link.tmex.TMTouchByte(link.st.SessionHandle, b);
}

void CopyRomWords(MonitorState& st) {
  for (std::size_t i = 0; i < st.ChipRom.size(); ++i) st.RomWords[i] = st.ChipRom[i];
}

// Write Memory to page 1: per channel 08h (8 bits, output off) and 01h
// (5.12 V range, alarms off), each followed by CRC16 and read-back.
void SendChannelSetUp(Link& link) {
  TouchAll(link, {kWriteMemory, 0x08, 0x00});
  for (int channel = 0; channel < 4; ++channel) {
    TouchAll(link, {0x08, kRead, kRead, kRead, 0x01, kRead, kRead, kRead});
  }
}

// Write Memory to 1Ch: 40h, powered from VCC.
void SendPowerSetUp(Link& link) { TouchAll(link, {kWriteMemory, 0x1C, 0x00, 0x40, kRead, kRead, kRead}); }

// Up to five attempts. The end test reads LastResult even when an attempt
// never got to its reset, so a failed first selection after a valid session
// check ends the loop at once.
template <typename Send>
void AttemptWrite(Link& link, Send send) {
  MonitorState& st = link.st;
  st.RetryCount = 0;
  do {
    if (link.tmex.TMStrongAccess(st.SessionHandle, st.StateBuffer.data()) == 1) {
      send(link);
      st.LastResult = link.tmex.TMTouchReset(st.SessionHandle);
      if (!ResetOk(st.LastResult)) ReportProblem(link, 115, st.LastResult, kPlaceSetUpReset);
    }
    ++st.RetryCount;
  } while (st.RetryCount <= 4 && !ResetOk(st.LastResult));
}

void EndAndReport(Link& link) {
  MonitorState& st = link.st;
  if (st.ErrText.empty()) {
    LX207ba::EndSession(link.tmex, st.SessionHandle, st.ErrText, kErrTextCapacity, st.ErrCode);
  }
  if (!st.ErrText.empty()) link.ui.ShowMessage(LX207ba::FormatTmexError(st.ErrText, st.ErrCode));
}

// Polls back to back, pumping events between tries, until the converter
// answers a read slot byte with all ones or the wait limit has passed.
void WaitForConversion(Link& link) {
  MonitorState& st = link.st;
  const auto deadline = link.clock.Now() + kConversionWaitLimit;
  while (link.tmex.TMTouchByte(st.SessionHandle, kRead) != 255) {
    if (link.clock.Now() >= deadline) return;
    link.ui.ProcessMessages();
  }
}

}  // namespace

void SetUpAdc(Link& link) {
  MonitorState& st = link.st;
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

  CheckSession(link, 41);
  if (st.SessionHandle >= 1) AttemptWrite(link, SendChannelSetUp);
  CheckSession(link, 61);
  if (st.SessionHandle >= 1) AttemptWrite(link, SendPowerSetUp);

  EndAndReport(link);
}

void ReadAdc(Link& link) {
  MonitorState& st = link.st;
  std::array<int32_t, 4> values{};

  st.SessionHandle = link.tmex.TMExtendedStartSession(st.PortNum, st.PortType, 0);
  if (st.SessionHandle < 1) {
    ReportProblem(link, 143, st.SessionHandle,
                  "TMExtendedStartSession once at CC835 reported problem: ");
  }
  st.LastResult = link.tmex.TMSetup(st.SessionHandle);
  if (st.LastResult != 1) {
    ReportProblem(link, 145, st.LastResult,
                  "Be sure you have the right Port Number and Adapter Type specified in the .ini "
                  "file. TMSetUp once at CC842 reported problem: ");
  }
  CopyRomWords(st);
  st.LastResult = link.tmex.TMRom(st.SessionHandle, st.StateBuffer.data(), st.RomWords.data());
  if (st.LastResult != 1) ReportProblem(link, 146, st.LastResult, "CC TMRom reported problem: ");

  CheckSession(link, 241);
  if (st.SessionHandle < 1) return;

  // Convert all four channels, no presets.
  if (link.tmex.TMStrongAccess(st.SessionHandle, st.StateBuffer.data()) == 1) {
    TouchAll(link, {kConvert, 0x0F, 0x00});
    CheckSession(link, 142);
    TouchAll(link, {kRead, kRead});
    CheckSession(link, 3);
    WaitForConversion(link);
  }
  st.LastResult = link.tmex.TMTouchReset(st.SessionHandle);
  if (!ResetOk(st.LastResult)) {
    ReportProblem(link, 246, st.LastResult, "Problem at TMTouchRest of Call for Convert");
  }

  // Read page 0 and keep each channel's high byte.
  if (st.SessionHandle >= 1 &&
      link.tmex.TMStrongAccess(st.SessionHandle, st.StateBuffer.data()) == 1) {
    TouchAll(link, {kReadMemory, 0x00, 0x00});
    for (int32_t& value : values) {
      link.tmex.TMTouchByte(st.SessionHandle, kRead);
      value = link.tmex.TMTouchByte(st.SessionHandle, kRead);
    }
    TouchAll(link, {kRead, kRead});
    st.LastResult = link.tmex.TMTouchReset(st.SessionHandle);
    if (!ResetOk(st.LastResult)) ReportProblem(link, 115, st.LastResult, kPlaceSetUpReset);
  }

  EndAndReport(link);
  st.AdcValue = values;
}
