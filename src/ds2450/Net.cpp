#include "ds2450/Net.h"

#include "ds2450/Wire.h"
#include "onewire/SessionCheck.h"
#include "tmex/RomCommands.h"

using namespace ds2450_wire;

namespace {

// Channel A as an input whose OC bit carries the cycle's parity, and its
// range byte with both alarms on and their flags clear: thresholds FFh (low)
// and 00h (high) make every result raise at least one.
constexpr uint8_t kOutputControl = 0x40;
constexpr uint8_t kAlarmsOn = kAEL | kAEH;
constexpr uint8_t kAlarmFlags = kAFL | kAFH;
constexpr uint8_t kLowThresholdA = 0xFF, kHighThresholdA = 0x00;

// A reset that failed at the adapter or found nobody is said as the
// window's resets are, at the same locations; the cycle goes no further on
// the net (`lost`), so a lost adapter is one problem, not one a frame.
bool Reset(Link& link, uint8_t location, const char* place, bool& lost) {
  if (lost) return false;
  MonitorState& st = link.st;
  st.LastResult = link.tmex.TMTouchReset(st.SessionHandle);
  if (ResetOk(st.LastResult)) return true;
  ReportProblem(link, location, st.LastResult, place);
  lost = true;
  return false;
}

// Reset, then Match ROM: only this converter stays selected. False when
// nothing answered the reset or a byte did not go out as sent.
bool MatchRom(Link& link, const NetConverter& converter, bool& lost) {
  MonitorState& st = link.st;
  if (!Reset(link, 115, kPlaceSetUpReset, lost)) return false;
  bool sent = link.tmex.TMTouchByte(st.SessionHandle, tmex::kMatchRom) == tmex::kMatchRom;
  for (uint8_t b : converter.rom) sent = link.tmex.TMTouchByte(st.SessionHandle, b) == b && sent;
  return sent;
}

// Reset, then Skip ROM: every device on the net selected.
bool SkipRom(Link& link, bool& lost) {
  if (!Reset(link, 246, "Problem at TMTouchRest of Call for Convert", lost)) return false;
  return link.tmex.TMTouchByte(link.st.SessionHandle, tmex::kSkipRom) == tmex::kSkipRom;
}

// Whether the converter answers at all: channel A's first control byte,
// whose bits 4 and 5 always read 0, comes back as other than ones. A set-up
// is tried only on one that does, so that one that is gone is not taken for
// one that garbles what it is sent.
bool Answers(Link& link, const NetConverter& converter, bool& lost) {
  if (!MatchRom(link, converter, lost) || !TouchAll(link, {kReadMemory, kControl, 0x00})) return false;
  const int16_t control = link.tmex.TMTouchByte(link.st.SessionHandle, kRead);
  return IsByte(control) && control != 0xFF;
}

void Drop(NetConverter& converter, const char* why) {
  converter.counts = {};
  converter.intact = false;
  converter.why = why;
}

}  // namespace

namespace {

std::string Named(const NetConverter& converter) {
  return converter.named.empty() ? converter.idText : converter.named;
}

}  // namespace

std::string NetNotAnsweringMessage(const NetConverter& converter) {
  return NotAnsweringText(Named(converter), converter.whereItsIdIs);
}

std::string NetNotTakingSettingsMessage(const NetConverter& converter) { return NotTakingSettingsText(Named(converter)); }

bool NetReader::SetUpAndConvert(Link& link, std::vector<bool>& settingsKnown, bool& fault) {
  MonitorState& st = link.st;
  // A converter not known to hold its settings is set up first (the
  // window's set-up and channel A's thresholds); what it converts this cycle
  // is on known settings only if that worked.
  for (NetConverter& converter : converters_) {
    if (!converter.setUp && st.SessionHandle >= 1 && Answers(link, converter, lost_)) {
      const Select select = [&] { return MatchRom(link, converter, lost_); };
      bool garbled = false;
      converter.setUp = WriteSettings(link, select, NetNotTakingSettingsMessage(converter)) &&
                        AttemptWriteOf(link, select, [](Link& l) {
                          return WriteChecked(l, kThresholds, {kLowThresholdA, kHighThresholdA});
                        }, garbled);
      if (garbled) {
        link.ui.ShowProblem(Problem::Error(Problem::Kind::kNotTakingSettings, NetNotTakingSettingsMessage(converter)));
      }
    }
    settingsKnown.push_back(converter.setUp);
  }
  if (st.SessionHandle < 1) return false;
  // One converter: selected alone, its own answer to the Convert proves that
  // it took it, and nothing else on the net is touched.
  if (converters_.size() == 1) return MatchRom(link, converters_.front(), lost_) && Convert(link, fault);
  // The mark for all; each converter's read-back is checked at its read.
  // A 1 written to the power-on flag leaves it as it is: a converter that
  // lost its set-up still shows it.
  const uint8_t mark = odd_ ? kOutputControl : 0;
  if (SkipRom(link, lost_)) WriteChecked(link, kControl, {static_cast<uint8_t>(kControlA | mark), kRangeA | kAlarmsOn | kPOR});
  // One conversion for all.
  return SkipRom(link, lost_) && Convert(link, fault);
}

// One converter's results after the conversion, its outcome in its entry,
// in the window's order of reasons.
void NetReader::ReadOne(Link& link, NetConverter& converter, bool settingsKnown, bool converted) {
  std::array<int32_t, 4> values{};
  int16_t control = 0, range = 0;
  const Page page = MatchRom(link, converter, lost_) ? ReadPage0Raw(link, values, control, range) : Page::kFailed;
  // The others answer the reset: a converter that is gone shows a page of
  // ones. So does one whose command a noise spike hit, once: it is said to
  // be gone from the second such cycle in a row. One that comes back shows
  // its power-on flag.
  converter.silentCycles = page == Page::kSilent ? converter.silentCycles + 1 : 0;
  if (page == Page::kSilent) {
    if (converter.silentCycles >= 2) {
      link.ui.ShowProblem(Problem::Error(Problem::Kind::kNotAnswering, NetNotAnsweringMessage(converter)));
    }
    return Drop(converter, kNoAnswer);
  }
  if (page == Page::kFailed) {
    converter.setUp = false;
    return Drop(converter, kNoAnswer);
  }
  if (page == Page::kCorrupt) return Drop(converter, kPageCrcWrong);
  const uint8_t mark = odd_ ? kOutputControl : 0;
  // Alone, it keeps the set-up's bytes; among others, its alarms are on and
  // its OC bit is the mark.
  const bool alone = converters_.size() == 1;
  const uint8_t rangeMask = alone ? kRangeMask : kRangeMask | kAlarmsOn;
  const uint8_t rangeWanted = alone ? kRangeA : kRangeA | kAlarmsOn;
  const bool onSettings = (control & (alone ? 0xFF : ~kOutputControl)) == kControlA && (range & rangeMask) == rangeWanted;
  if (!onSettings && (range & kPOR) != 0) {
    converter.setUp = false;
    return Drop(converter, kOffItsSettings);
  }
  if (!settingsKnown) return Drop(converter, kNotSetUp);
  // Its own proof of this cycle: the mark it took, then a conversion (one
  // converter alone answered the Convert itself).
  const bool own = alone || ((control & kOutputControl) == mark && (range & kAlarmFlags) != 0);
  if (!onSettings || !own || !converted) {
    if (!onSettings) converter.setUp = false;
    return Drop(converter, kNotConverted);
  }
  converter.counts = values;
  converter.intact = true;
  converter.why.clear();
}

void NetReader::Cycle(Link& link) {
  MonitorState& st = link.st;
  bool fault = false;
  lost_ = false;
  if (!OpenReadingSession(link, fault)) {
    for (NetConverter& converter : converters_) {
      converter.setUp = false;
      Drop(converter, kNoAnswer);
    }
    return;
  }
  std::vector<bool> settingsKnown;
  const bool converted = SetUpAndConvert(link, settingsKnown, fault);
  for (std::size_t i = 0; i < converters_.size(); ++i) {
    if (st.SessionHandle < 1) {
      Drop(converters_[i], kNoAnswer);
      continue;
    }
    ReadOne(link, converters_[i], settingsKnown[i], converted);
  }
  if (st.SessionHandle >= 1 && !lost_) st.LastResult = link.tmex.TMTouchReset(st.SessionHandle);
  EndAndReport(link);
  // A failure at the adapter or on the net may have cost any of them its
  // settings.
  if (fault || lost_) {
    for (NetConverter& converter : converters_) converter.setUp = false;
  }
  odd_ = !odd_;
}
