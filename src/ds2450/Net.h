#pragma once
// The service's transaction for the DS2450s on one net, one or several.
// Each converter is set up once (and again once it has lost its set-up),
// checked by its read-back as the window's set-up is. Each cycle:
//  - one Write Memory for all (Skip ROM) marks channel A's control bytes
//    with the cycle's parity (the OC bit, which does nothing while the
//    channel is an input) and clears its alarm flags, leaving the power-on
//    flag as it is;
//  - one Convert for all (Skip ROM), its answer and the wait for its end;
//  - each converter's page 0 by Match ROM, checked by its CRC16 and read on
//    into channel A's control bytes.
// All the converters answer a Skip ROM frame at once, so its wired answer
// proves only that some converter took it. Each converter proves its own
// part: the cycle's parity shows that it took the write, an alarm flag set
// again (its thresholds make every result raise one) that it converted
// after it, and the power-on flag clear that it kept its settings.
// Every DS2450 on the net takes the frames for all: the net is the
// service's. One converter alone is selected alone for its Convert, whose
// answer is then its own, and nothing else on the net is written to.
// At overdrive, an Overdrive Skip ROM at standard speed first puts every
// converter that can in overdrive; the frames and checks are the same, at
// overdrive timing, and those read at standard speed follow. While every
// converter reads right at overdrive and none is read at standard speed,
// they stay in overdrive, and the next cycle begins there; any page that
// did not come right there sends the next cycle through the Overdrive Skip
// ROM again, which also brings back a converter that lost its power.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/DropReason.h"
#include "core/Toolkit.h"
#include "onewire/Link.h"

struct NetConverter {
  std::array<uint8_t, 8> rom{};  // byte 0 the family code, byte 7 the CRC
  std::string idText;            // the sixteen hex digits, as the files write it
  // How the problems name it, and where its ID is to be checked.
  std::string named;             // empty: its ID
  std::string whereItsIdIs = "in the configuration";
  // Where its own problems are shown (its set-up, its read); none: with the
  // net's, through the link's toolkit.
  Toolkit* ui = nullptr;
  bool setUp = false;            // holds the set-up's settings as far as known
  bool everRead = false;         // some cycle since the start gave its reading
  int silentCycles = 0;          // cycles in a row whose page nobody sent
  // At overdrive: cycles in a row whose overdrive read gave no page it
  // could trust; since when it is read at standard speed instead (the net
  // did not carry overdrive for it), and whether that is still to be said.
  int overdriveFaults = 0;
  std::optional<std::chrono::nanoseconds> standardSince;
  bool fallbackToSay = false;
  // What its writes' checks caught since the start (a page whose CRC16 was
  // wrong is a reading dropped, counted with the readings).
  uint64_t readBackMismatches = 0, retries = 0;
  // The last cycle's: the four high bytes (zeros unless intact), whether
  // they are a reading, and why not.
  std::array<int32_t, 4> counts{};
  bool intact = false;
  DropReason why = DropReason::kNone;
};

// What the net's transaction needs to know of the adapter, as the adapter
// table gives it.
struct AdapterTraits {
  // Each byte a command of its own, some bus transfers long (an I2C
  // bridge): at overdrive the conversion's end is polled byte by byte.
  bool bytesAsCommands = false;
};

class NetReader {
 public:
  explicit NetReader(std::vector<NetConverter> converters) : converters_(std::move(converters)) {}

  // One cycle on a session of its own on the link's port, every
  // converter's outcome in its entry; the net's problems are shown through
  // the link's toolkit, each converter's through its own.
  void Cycle(Link& link);

  std::vector<NetConverter>& Converters() { return converters_; }
  const std::vector<NetConverter>& Converters() const { return converters_; }

  // From the next cycle on, the converters are read at overdrive where the
  // adapter has it and the net carries it for each: a converter whose
  // overdrive reads fail two cycles in a row is read at standard speed
  // alone, said once it reads there, and tried at overdrive again after
  // kOverdriveAgainAfter.
  void SetOverdrive(bool on) { overdrive_ = on; }
  void SetAdapter(AdapterTraits adapter) { adapter_ = adapter; }
  bool Overdrive() const { return overdrive_; }
  static constexpr std::chrono::hours kOverdriveAgainAfter{1};

 private:
  // Each converter not known to hold its settings set up, at standard speed.
  void SetUp(Link& link, std::vector<bool>& settingsKnown);
  // The frames for the conversion of every converter at the speed in
  // force; whether its wired answer and its end were right.
  bool Convert(Link& link, bool& fault);
  // Puts the converters that can in overdrive (unless the last cycle left
  // them all there, `again`) and the adapter to overdrive timing; false
  // (and overdrive off, said once) for an adapter without it.
  bool ToOverdrive(Link& link, bool again);
  void ReadOne(Link& link, NetConverter& converter, bool settingsKnown, bool converted);
  // Channel A's OC bit as this cycle's mark writes it.
  uint8_t Mark() const;
  // The conversion's end polled in blocks of read slots.
  bool InBlocks() const;

  std::vector<NetConverter> converters_;
  AdapterTraits adapter_;
  bool overdrive_ = false;
  bool atOverdrive_ = false;  // the frames of this part of the cycle
  // This cycle's Overdrive Skip ROM was sent: a page that does not come
  // right at overdrive counts against the net's speed for it.
  bool freshOverdrive_ = false;
  // The last cycle left every converter in overdrive, each read right there.
  bool leftAtOverdrive_ = false;
  // This cycle's first reset in overdrive found nobody there.
  bool nobodyAtOverdrive_ = false;
  bool odd_ = false;   // the cycle's parity, as the OC bit writes it
  bool lost_ = false;  // a reset failed this cycle: the net is not reached
};

// Said when a converter of the net does not answer its Match ROM: its ID
// to be checked only while it was never read.
std::string NetNotAnsweringMessage(const NetConverter& converter);
// Said when a converter's set-up writes never arrived as sent.
std::string NetNotTakingSettingsMessage(const NetConverter& converter);
