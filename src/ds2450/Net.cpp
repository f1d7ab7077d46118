#include "ds2450/Net.h"

#include <algorithm>

#include "ds2450/Wire.h"
#include "onewire/SessionCheck.h"
#include "tmex/Crc.h"
#include "tmex/RomCommands.h"

using namespace ds2450_wire;

namespace {

// Channel A as an input whose OC bit carries the cycle's parity, and its
// range byte with both alarms on and their flags clear: thresholds FFh (low)
// and 00h (high) make every result raise at least one.
constexpr uint8_t kAlarmFlags = kAFL | kAFH;
constexpr uint8_t kLowThresholdA = 0xFF, kHighThresholdA = 0x00;

constexpr const char* kPlaceConvertReset = "Problem at TMTouchRest of Call for Convert";
// The driver's speeds (TMOneWireCom).
constexpr int16_t kSpeedStandard = 0, kSpeedOverdrive = 2;

// One frame: a reset, then `bytes` (a ROM function and what follows) in one
// block, each replaced by what it read back; in one exchange where the
// adapter can. A reset that failed at the adapter or found nobody is said as
// the window's resets are, at the same locations, and the cycle goes no
// further on the net (`lost`): a lost adapter is one problem, not one a
// frame. False then, or when a written byte came back other than sent: the
// frame did not go out as meant. With `nobody`, a reset that found nobody
// is only set there.
bool Frame(Link& link, uint8_t location, const char* place, std::vector<uint8_t>& bytes, std::size_t written,
           bool& lost, bool* nobody = nullptr) {
  if (lost) return false;
  MonitorState& st = link.st;
  const std::vector<uint8_t> sent = bytes;
  st.LastResult = link.tmex.TMResetBlock(st.SessionHandle, bytes.data(), static_cast<int16_t>(bytes.size()));
  if (nobody != nullptr && st.LastResult == 0) {
    *nobody = true;
    return false;
  }
  if (!ResetOk(st.LastResult)) {
    ReportProblem(link, location, st.LastResult, place, true);
    lost = true;
    return false;
  }
  return std::equal(sent.begin(), sent.begin() + static_cast<std::ptrdiff_t>(written), bytes.begin());
}

// Match ROM and the converter's ROM, then `tail`.
std::vector<uint8_t> Matched(const NetConverter& converter, std::initializer_list<uint8_t> tail) {
  std::vector<uint8_t> bytes{tmex::kMatchRom};
  bytes.insert(bytes.end(), converter.rom.begin(), converter.rom.end());
  bytes.insert(bytes.end(), tail);
  return bytes;
}

// Reset, then Match ROM: only this converter stays selected, for the
// set-up's byte-checked writes.
bool MatchRom(Link& link, const NetConverter& converter, bool& lost) {
  std::vector<uint8_t> bytes = Matched(converter, {});
  return Frame(link, 115, kPlaceSetUpReset, bytes, bytes.size(), lost);
}

// Whether the converter answers at all: channel A's first control byte,
// whose bits 4 and 5 always read 0, comes back as other than ones. A set-up
// is tried only on one that does, so that one that is gone is not taken for
// one that garbles what it is sent.
bool Answers(Link& link, const NetConverter& converter, bool& lost) {
  std::vector<uint8_t> bytes = Matched(converter, {kReadMemory, kControl, 0x00, kRead});
  return Frame(link, 115, kPlaceSetUpReset, bytes, bytes.size() - 1, lost) && bytes.back() != 0xFF;
}

// At overdrive a read slot is an eighth of one at standard speed: the
// first poll spans the longest conversion (2.72 ms for four channels at 8
// bits, 43 bytes of read slots) and a byte of ones after it, and goes in
// the Convert frame itself, so the conversion and its wait cost one
// exchange. A converter slower than its data sheet is polled on eight bytes
// at a time, as much of the bus a poll as one byte at standard speed. An
// adapter whose exchanges are slow moves few slots in the wait limit: it is
// given up only once the polls have also covered the longest conversion
// twice over.
constexpr std::size_t kFirstPoll = 44, kPoll = 8, kPolledAtLeast = kPollsAtLeastOverdrive;

Wait WaitInBlocks(Link& link, std::size_t polled) {
  const auto deadline = link.clock.Now() + kConversionWaitLimit;
  for (;; polled += kPoll) {
    std::array<uint8_t, kPoll> bytes{};
    bytes.fill(kRead);
    if (link.tmex.TMBlockTouch(link.st.SessionHandle, bytes.data(), static_cast<int16_t>(bytes.size())) < 0) {
      return Wait::kFailed;
    }
    if (bytes.back() == 0xFF) return Wait::kDone;
    if (link.clock.Now() >= deadline && polled + kPoll >= kPolledAtLeast) return Wait::kTimedOut;
    link.ui.ProcessMessages();
  }
}

// The Convert command and its answer, the inverted CRC16 of what it was
// sent, in one frame after the selection in `bytes` (Skip ROM, or Match ROM
// and a ROM); then the wait for its end, polled `inBlocks` or byte by byte.
bool ConvertFrame(Link& link, std::vector<uint8_t> bytes, bool inBlocks, bool atOverdrive, bool& lost, bool& fault,
                  bool* nobody) {
  const std::size_t written = bytes.size();
  bytes.insert(bytes.end(), {kConvert, kAllChannels, kNoPresets, kRead, kRead});
  bytes.resize(bytes.size() + (inBlocks ? kFirstPoll : 0), kRead);
  if (!Frame(link, 246, kPlaceConvertReset, bytes, written + 3, lost, nobody)) {
    fault = nobody == nullptr || !*nobody;
    return false;
  }
  uint16_t crc = 0;
  for (std::size_t i = written; i < written + 5; ++i) crc = tmex::Crc16(crc, bytes[i]);
  CheckSession(link, 3);
  Wait wait = Wait::kDone;
  if (!inBlocks) wait = WaitForConversion(link, atOverdrive ? kPollsAtLeastOverdrive : kPollsAtLeastStandard);
  else if (bytes.back() != 0xFF) wait = WaitInBlocks(link, kFirstPoll);
  if (wait == Wait::kFailed) fault = true;
  return crc == tmex::kCrc16Residue && wait == Wait::kDone;
}

// The converter's page 0 and channel A's control bytes in one frame,
// judged as the window's read judges them.
Page ReadFrame(Link& link, const NetConverter& converter, std::array<int32_t, 4>& values, int16_t& control,
               int16_t& range, bool& lost) {
  std::vector<uint8_t> bytes = Matched(converter, {kReadMemory, kResults, 0x00});
  const std::size_t written = bytes.size();
  Page0Answer answer{};
  bytes.resize(written + answer.size(), kRead);
  if (!Frame(link, 115, kPlaceSetUpReset, bytes, written, lost)) return Page::kFailed;
  std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(written), bytes.end(), answer.begin());
  return JudgePage0(answer, values, control, range);
}

void Drop(NetConverter& converter, DropReason why) {
  converter.counts = {};
  converter.intact = false;
  converter.why = why;
}

// The link as the converter's own work uses it: its problems its own.
Link Own(Link& link, const NetConverter& converter) {
  return Link{link.st, link.tmex, converter.ui != nullptr ? *converter.ui : link.ui, link.clock};
}

std::string Named(const NetConverter& converter) {
  return converter.named.empty() ? converter.idText : converter.named;
}

}  // namespace

std::string NetNotAnsweringMessage(const NetConverter& converter) {
  // Its ID was right once it was read: what changed is on the net.
  if (converter.everRead) {
    return "The converter " + Named(converter) +
           " no longer answers, after it was read since the start. Check the wiring of the 1-Wire net (data, "
           "ground and the converter's power) and that the converter is still on it.";
  }
  return NotAnsweringText(Named(converter), converter.whereItsIdIs);
}

std::string NetNotTakingSettingsMessage(const NetConverter& converter) { return NotTakingSettingsText(Named(converter)); }

uint8_t NetReader::Mark() const { return odd_ ? kOutputControl : 0; }

// At overdrive a poll in blocks costs an exchange where byte by byte costs
// many; an adapter that moves each byte as a command of its own, far
// longer than its slots there, would poll on long after the end: byte by
// byte is its finer poll.
bool NetReader::InBlocks() const { return atOverdrive_ && !adapter_.bytesAsCommands; }

void NetReader::SetUp(Link& link, std::vector<bool>& settingsKnown) {
  MonitorState& st = link.st;
  // A converter not known to hold its settings is set up first (the
  // window's set-up and channel A's thresholds); what it converts this cycle
  // is on known settings only if that worked.
  for (NetConverter& converter : converters_) {
    Link own = Own(link, converter);
    if (!converter.setUp && st.SessionHandle >= 1 && Answers(own, converter, lost_)) {
      // Each attempt of a write selects it once: a later one than the
      // first is a retry, after bytes that did not read back as written
      // unless the net was lost.
      uint64_t retries = 0, mismatches = 0;
      const Select select = [&](int attempt) {
        if (attempt > 0) {
          ++retries;
          if (!lost_) ++mismatches;
        }
        return MatchRom(own, converter, lost_);
      };
      bool garbled = false;
      converter.setUp = WriteSettings(own, select, NetNotTakingSettingsMessage(converter)) &&
                        AttemptWriteOf(own, select, [](Link& l) {
                          return WriteChecked(l, kThresholds, {kLowThresholdA, kHighThresholdA});
                        }, garbled);
      converter.retries += retries;
      converter.readBackMismatches += mismatches + (garbled ? 1 : 0);  // the last attempt's, not tried again
      if (garbled) {
        own.ui.ShowProblem(Problem::Error(Problem::Kind::kNotTakingSettings, NetNotTakingSettingsMessage(converter)));
      }
    }
    settingsKnown.push_back(converter.setUp);
  }
}

bool NetReader::Convert(Link& link, bool& fault) {
  if (link.st.SessionHandle < 1) return false;
  // The first reset of a cycle that begins in overdrive finds nobody when
  // every converter is back at standard speed: not a problem of the net.
  bool* nobody = atOverdrive_ && !freshOverdrive_ ? &nobodyAtOverdrive_ : nullptr;
  // One converter: selected alone, its own answer to the Convert proves that
  // it took it, and nothing else on the net is touched.
  if (converters_.size() == 1) {
    return ConvertFrame(link, Matched(converters_.front(), {}), InBlocks(), atOverdrive_, lost_, fault, nobody);
  }
  // The mark for all at this speed; each converter's read-back is checked
  // at its read.
  // A 1 written to the power-on flag leaves it as it is: a converter that
  // lost its set-up still shows it.
  std::vector<uint8_t> marking{tmex::kSkipRom, kWriteMemory, kControl, 0x00,
                               static_cast<uint8_t>(kControlA | Mark()), kRead, kRead, kRead,
                               static_cast<uint8_t>(kRangeA | kAlarmsOn | kPOR), kRead, kRead, kRead};
  Frame(link, 246, kPlaceConvertReset, marking, 0, lost_, nobody);
  if (nobodyAtOverdrive_) return false;
  // One conversion for all.
  return ConvertFrame(link, {tmex::kSkipRom}, InBlocks(), atOverdrive_, lost_, fault, nullptr);
}

bool NetReader::ToOverdrive(Link& link, bool again) {
  MonitorState& st = link.st;
  // Overdrive Skip ROM goes at standard speed; every converter that takes
  // it listens at overdrive from then on, until a reset at standard speed.
  freshOverdrive_ = !again;
  std::vector<uint8_t> skip{tmex::kOverdriveSkipRom};
  if (!again && !Frame(link, 246, kPlaceConvertReset, skip, skip.size(), lost_)) return false;
  if (link.tmex.TMOneWireCom(st.SessionHandle, kSpeedOverdrive) == kSpeedOverdrive) return true;
  overdrive_ = false;
  link.ui.ShowProblem(Problem::Warning(Problem::Kind::kOther,
                                       "The adapter has no overdrive: the converters are read at standard speed."));
  return false;
}

// One converter's results after the conversion, its outcome in its entry,
// judged in the window's order of reasons.
void NetReader::ReadOne(Link& net, NetConverter& converter, bool settingsKnown, bool converted) {
  Link link = Own(net, converter);
  const bool atOverdrive = atOverdrive_;
  std::array<int32_t, 4> values{};
  int16_t control = 0, range = 0;
  const Page page = ReadFrame(link, converter, values, control, range, lost_);
  // At overdrive a page that did not come, or came garbled, is the net's
  // speed as much as the converter: twice in a row, and it is read at
  // standard speed (where a converter that is gone is then said to be).
  // One that was not sent the Overdrive Skip ROM this cycle may only have
  // lost its power: it is only sent it again.
  const bool unread = page == Page::kSilent || page == Page::kCorrupt;
  if (atOverdrive && unread) {
    if (freshOverdrive_ && ++converter.overdriveFaults >= 2) {
      converter.standardSince = link.clock.Now();
      converter.fallbackToSay = true;
      converter.overdriveFaults = 0;
    }
    return Drop(converter, Judged(page, false, settingsKnown, converted));
  }
  if (atOverdrive && page == Page::kIntact) converter.overdriveFaults = 0;
  // The others answer the reset: a converter that is gone shows a page of
  // ones. So does one whose command a noise spike hit, once: it is said to
  // be gone from the second such cycle in a row. One that comes back shows
  // its power-on flag.
  converter.silentCycles = page == Page::kSilent ? converter.silentCycles + 1 : 0;
  if (page == Page::kSilent && converter.silentCycles >= 2) {
    link.ui.ShowProblem(Problem::Error(Problem::Kind::kNotAnswering, NetNotAnsweringMessage(converter)));
  }
  // Alone, it keeps the set-up's bytes; among others, its alarms are on and
  // its OC bit is the mark. Off its settings with its power-on flag set, it
  // lost them; off them otherwise, the cycle's write did not arrive whole.
  const bool alone = converters_.size() == 1;
  const bool onSettings = OnSettings(control, range, !alone);
  const bool lostSettings = page == Page::kIntact && !onSettings && (range & kPOR) != 0;
  // Its own proof of this cycle: the mark it took, then a conversion (one
  // converter alone answered the Convert itself).
  const bool own = alone || ((control & kOutputControl) == Mark() && (range & kAlarmFlags) != 0);
  const DropReason why = Judged(page, lostSettings, settingsKnown, onSettings && own && converted);
  if (page == Page::kFailed || lostSettings) converter.setUp = false;
  if (why == DropReason::kNotConverted) {
    if (!onSettings || !own) ++converter.readBackMismatches;
    if (!onSettings) converter.setUp = false;
  }
  if (why != DropReason::kNone) return Drop(converter, why);
  converter.counts = values;
  converter.intact = true;
  converter.everRead = true;
  converter.why = DropReason::kNone;
  if (!atOverdrive && converter.fallbackToSay) {
    converter.fallbackToSay = false;
    link.ui.ShowProblem(Problem::Warning(
        Problem::Kind::kOther, "The converter " + Named(converter) +
                                   " gives no reading it can trust at overdrive on this net: it is read at "
                                   "standard speed, and at overdrive again in an hour."));
  }
}

void NetReader::Cycle(Link& link) {
  MonitorState& st = link.st;
  bool fault = false;
  lost_ = false;
  if (!OpenReadingSession(link, fault)) {
    for (NetConverter& converter : converters_) {
      converter.setUp = false;
      Drop(converter, DropReason::kNoAnswer);
    }
    return;
  }
  std::vector<bool> settingsKnown;
  // A set-up goes at standard speed, which brings every converter back.
  const bool again = leftAtOverdrive_ && std::all_of(converters_.begin(), converters_.end(),
                                                     [](const NetConverter& c) { return c.setUp; });
  leftAtOverdrive_ = false;
  SetUp(link, settingsKnown);
  // Those read at overdrive this cycle, then those at standard speed.
  std::vector<std::size_t> fast, standard;
  const auto now = link.clock.Now();
  for (std::size_t i = 0; i < converters_.size(); ++i) {
    NetConverter& converter = converters_[i];
    if (converter.standardSince && now - *converter.standardSince >= kOverdriveAgainAfter) {
      converter.standardSince.reset();
    }
    (overdrive_ && !converter.standardSince ? fast : standard).push_back(i);
  }
  auto read = [&](const std::vector<std::size_t>& group) {
    bool converted = Convert(link, fault);
    if (nobodyAtOverdrive_) {
      // All lost their overdrive together (the net's power, or another
      // master's reset): they are put back, and this cycle goes on.
      nobodyAtOverdrive_ = false;
      link.tmex.TMOneWireCom(st.SessionHandle, kSpeedStandard);
      converted = ToOverdrive(link, false) && Convert(link, fault);
    }
    for (std::size_t i : group) {
      if (st.SessionHandle < 1) {
        Drop(converters_[i], DropReason::kNoAnswer);
        continue;
      }
      ReadOne(link, converters_[i], settingsKnown[i], converted);
    }
  };
  if (!fast.empty() && st.SessionHandle >= 1 && ToOverdrive(link, again && standard.empty())) {
    atOverdrive_ = true;
    read(fast);
    atOverdrive_ = false;
    leftAtOverdrive_ = standard.empty() && std::all_of(fast.begin(), fast.end(), [this](std::size_t i) {
      return converters_[i].intact;
    });
    // The adapter at standard timing between cycles, as anyone else on it
    // expects; the converters stay in overdrive until a standard reset.
    link.tmex.TMOneWireCom(st.SessionHandle, kSpeedStandard);
  } else {
    standard.insert(standard.end(), fast.begin(), fast.end());
    std::sort(standard.begin(), standard.end());
  }
  if (!standard.empty()) read(standard);
  // No reset to end it: every frame begins with its own.
  EndAndReport(link);
  // A failure at the adapter or on the net may have cost any of them its
  // settings.
  if (fault || lost_) {
    for (NetConverter& converter : converters_) converter.setUp = false;
    leftAtOverdrive_ = false;
  }
  odd_ = !odd_;
}
