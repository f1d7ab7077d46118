#include "ds2450/Adc.h"

#include <array>
#include <cstdint>

#include "core/ConverterId.h"
#include "ds2450/Wire.h"
#include "onewire/LX207ba.h"
#include "onewire/SessionCheck.h"

using namespace ds2450_wire;

namespace {

// The driver's own selection of the converter named by RomWords.
Select StrongAccess(Link& link) {
  return [&link](int) { return link.tmex.TMStrongAccess(link.st.SessionHandle, link.st.StateBuffer.data()) == 1; };
}

}  // namespace

std::string NotTakingSettingsMessage(const MonitorState& st) { return NotTakingSettingsText(IdaText(st.ChipIdText)); }

std::string NotAnsweringMessage(const MonitorState& st) {
  return NotAnsweringText(IdaText(st.ChipIdText), "on line 4 of QM471ini.txt");
}

void SetUpAdc(Link& link, bool writeSettings) {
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

  if (writeSettings) st.ConverterSetUp = WriteSettings(link, StrongAccess(link), NotTakingSettingsMessage(st));
  EndAndReport(link);
}

bool ReadAdc(Link& link, DropReason* why) {
  MonitorState& st = link.st;
  auto judged = [why](DropReason reason) {
    if (why != nullptr) *why = reason;
    return reason == DropReason::kNone;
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

  if (!OpenReadingSession(link, fault)) return judged(DropReason::kNoAnswer);

  // Until the converter has confirmed its settings, what it converts is on
  // settings nobody knows: not a reading.
  if (!st.ConverterSetUp) st.ConverterSetUp = WriteSettings(link, StrongAccess(link), NotTakingSettingsMessage(st));
  const bool settingsKnown = st.ConverterSetUp;

  // Convert all four channels, no presets. Only a conversion the converter
  // took as sent and finished makes page 0 a fresh reading; otherwise it
  // holds the one before, or the power-on zeros.
  const bool converted = select() && Convert(link, fault);
  st.LastResult = link.tmex.TMTouchReset(st.SessionHandle);
  if (!ResetOk(st.LastResult)) {
    fault = true;
    ReportProblem(link, 246, st.LastResult, "Problem at TMTouchRest of Call for Convert", true);
  }

  // Read page 0 and keep each channel's high byte.
  Page page = Page::kCorrupt;
  bool pageRead = false;
  if (st.SessionHandle >= 1 && select()) {
    page = ReadPage0(link, values);
    if (page == Page::kSilent) page = Page::kCorrupt;  // selected, so its CRC was wrong
    pageRead = page != Page::kFailed;
    st.LastResult = link.tmex.TMTouchReset(st.SessionHandle);
    if (!ResetOk(st.LastResult)) {
      fault = true;
      ReportProblem(link, 115, st.LastResult, kPlaceSetUpReset, true);
    }
  }
  if (notAnswering) link.ui.ShowProblem(Problem::Error(Problem::Kind::kNotAnswering, NotAnsweringMessage(st)));

  EndAndReport(link);
  if (fault || page == Page::kOffSettings || page == Page::kFailed) st.ConverterSetUp = false;
  const DropReason reason = Judged(pageRead ? page : Page::kFailed, false, settingsKnown, converted);
  st.AdcValue = reason == DropReason::kNone ? values : std::array<int32_t, 4>{};
  return judged(reason);
}
