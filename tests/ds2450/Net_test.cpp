// The service's transaction for a whole net, through the real driver on
// the simulated net: three converters, one conversion for all of them,
// each read by Match ROM.

#include "ds2450/Net.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>

#include "../support/FakeClock.h"
#include "../support/ForwardingTmex.h"
#include "../support/RecordingToolkit.h"
#include "start/DriverBinding.h"
#include "tmex/Driver.h"
#include "tmex/net/BusClock.h"
#include "tmex/net/Ds2450.h"
#include "tmex/net/Net.h"

namespace {

constexpr int16_t kPort = 6;
constexpr int16_t kSimulated = 9;

struct Chip {
  const char* id;
  std::array<double, 4> volts;
  std::array<int32_t, 4> counts;  // what the volts read as at 5.12 V and 8 bits
};
const Chip kChips[] = {
    {"0D00000007A35120", {1.0, 2.0, 3.0, 4.0}, {50, 100, 150, 200}},
    {"A766554433221120", {0.5, 1.5, 2.5, 3.5}, {25, 75, 125, 175}},
    {"2906E5D4C3B2A120", {4.5, 3.5, 2.5, 0.1}, {225, 175, 125, 5}},
};

class NetCycle : public ::testing::Test {
 public:
  NetCycle() {
    for (const Chip& c : kChips) {
      auto chip = std::make_shared<tmex::net::Ds2450>(*tmex::RomFromText(c.id));
      for (int ch = 0; ch < 4; ++ch) chip->SetInput(ch, c.volts[static_cast<std::size_t>(ch)]);
      net->Attach(chip);
      chips.push_back(chip);
      NetConverter converter;
      converter.rom = *tmex::RomFromText(c.id);
      converter.idText = c.id;
      initial.push_back(converter);
    }
    reader = NetReader(initial);
    driver.SetSimulatedNet(kPort, net);
    st.PortNum = kPort;
    st.PortType = kSimulated;
    st.ChipRom = initial[0].rom;
  }
  ~NetCycle() override { driver.ClosePorts(); }

  // `times` cycles, each intact reading checked against what `want` says
  // converter c reads at cycle i (by default its inputs as they stand);
  // before each, `inputs` may move them.
  using Want = std::function<std::array<int32_t, 4>(std::size_t c, int i)>;
  int Cycle(int times = 1, const Want& want = {}, const std::function<void(int)>& inputs = {}) {
    int wrong = 0;
    for (int i = 0; i < times; ++i) {
      if (inputs) inputs(i);
      reader.Cycle(link);
      for (std::size_t c = 0; c < converters.size(); ++c) {
        if (!converters[c].intact) {
          ++dropped[c];
          if (converters[c].why == DropReason::kPageCrcWrong) ++crcDropped[c];
          continue;
        }
        ++intact[c];
        const auto expected = want ? want(c, i) : kChips[c].counts;
        if (converters[c].counts != expected) ++wrong;
        EXPECT_EQ(converters[c].counts, expected) << converters[c].idText << " cycle " << i;
      }
    }
    return wrong;
  }

  std::chrono::nanoseconds BusTimeOfACycle() {
    const auto before = clock->Now();
    reader.Cycle(link);
    return clock->Now() - before;
  }

  std::shared_ptr<tmex::net::VirtualClock> clock = std::make_shared<tmex::net::VirtualClock>();
  tmex::Driver driver{clock};
  std::shared_ptr<tmex::net::Net> net = std::make_shared<tmex::net::Net>(clock);
  std::vector<std::shared_ptr<tmex::net::Ds2450>> chips;
  std::vector<NetConverter> initial;
  NetReader reader{{}};
  std::vector<NetConverter>& converters = reader.Converters();
  DriverBinding binding{driver};
  Journal journal;
  RecordingToolkit ui{journal};
  FakeClock fake;
  MonitorState st{};
  Link link{st, binding, ui, fake};
  std::map<std::size_t, int> intact, dropped, crcDropped;
};

TEST_F(NetCycle, EveryConverterReadsItsOwnInputsFromTheFirstCycle) {
  Cycle(3);
  EXPECT_TRUE(ui.messages.empty()) << ::testing::PrintToString(ui.messages);
  for (std::size_t c = 0; c < converters.size(); ++c) {
    EXPECT_EQ(intact[c], 3) << converters[c].idText;
    EXPECT_TRUE(converters[c].setUp);
  }
  // Each holds the set-up's settings: 8 bits, 5.12 V, powered from VCC,
  // the power-on flag clear; channel A's alarms are the cycle's proof.
  for (const auto& chip : chips) {
    for (uint8_t a = 0x08; a < 0x10; a += 2) {
      EXPECT_EQ(chip->Memory(a, clock->Now()) & 0x8F, 0x08);
      EXPECT_EQ(chip->Memory(a + 1, clock->Now()) & 0x81, 0x01);
    }
    EXPECT_EQ(chip->Memory(0x10, clock->Now()), 0xFF);
    EXPECT_EQ(chip->Memory(0x11, clock->Now()), 0x00);
    EXPECT_EQ(chip->Memory(0x1C, clock->Now()), 0x40);
  }
}

TEST_F(NetCycle, TheInputsOfTheNextCycleAreRead) {
  Cycle();
  chips[1]->SetInput(0, 5.0);
  reader.Cycle(link);
  EXPECT_EQ(converters[1].counts[0], 250);
  EXPECT_EQ(converters[0].counts, kChips[0].counts);
}

// A brown-out costs one converter its settings: only its reading of that
// cycle is dropped, it is set up again, and the others read on.
TEST_F(NetCycle, APowerCycledConverterIsSetUpAgainAlone) {
  Cycle();
  chips[2]->PowerOn();
  reader.Cycle(link);
  EXPECT_TRUE(converters[0].intact);
  EXPECT_TRUE(converters[1].intact);
  EXPECT_FALSE(converters[2].intact);
  EXPECT_EQ(converters[2].why, DropReason::kOffSettings);
  EXPECT_FALSE(converters[2].setUp);
  Cycle();
  EXPECT_TRUE(converters[2].intact);
  EXPECT_TRUE(ui.messages.empty()) << ::testing::PrintToString(ui.messages);
}

TEST_F(NetCycle, AConverterGoneIsDroppedAloneWithItsOwnProblem) {
  Cycle();
  net->Detach(chips[1].get());
  reader.Cycle(link);  // one page of ones may be noise: not said yet
  EXPECT_TRUE(ui.messages.empty());
  reader.Cycle(link);
  EXPECT_TRUE(converters[0].intact);
  EXPECT_FALSE(converters[1].intact);
  EXPECT_EQ(converters[1].why, DropReason::kNoAnswer);
  EXPECT_TRUE(converters[2].intact);
  EXPECT_EQ(ui.messages, (std::vector<std::string>{NetNotAnsweringMessage(converters[1])}));
  // Back, on its power-on settings: set up again, then read.
  chips[1]->PowerOn();
  net->Attach(chips[1]);
  Cycle(2);
  EXPECT_TRUE(converters[1].intact);
}

// Noise on the bits each converter receives (one byte in 29 loses a 1),
// the inputs moving at every cycle: cycles are dropped, but every reading
// that passes is its converter's, of that cycle (a converter that missed the
// conversion would show the cycle before).
// 600 noisy cycles, the inputs moving by one count at every cycle: no
// reading passes that is not its converter's of that cycle.
void ExpectOnlyTrueReadingsUnderNoise(NetCycle& t) {
  for (const auto& chip : t.chips) chip->SetWrittenBitNoise(29);
  auto at = [](std::size_t c, int i) {
    std::array<int32_t, 4> counts{};
    for (std::size_t ch = 0; ch < 4; ++ch) counts[ch] = kChips[c].counts[ch] / 2 + i % 50;
    return counts;
  };
  const int wrong = t.Cycle(
      600, at, [&](int i) {
        for (std::size_t c = 0; c < t.chips.size(); ++c) {
          for (int ch = 0; ch < 4; ++ch) t.chips[c]->SetInput(ch, at(c, i)[static_cast<std::size_t>(ch)] * 0.02 + 0.01);
        }
      });
  EXPECT_EQ(wrong, 0);
  for (std::size_t c = 0; c < t.converters.size(); ++c) {
    const NetConverter& converter = t.converters[c];
    EXPECT_GT(t.intact[c], 100) << converter.idText;
    // What the checks caught is counted: the drops are theirs.
    EXPECT_GT(t.crcDropped[c] + converter.readBackMismatches, 0u) << converter.idText;
  }
}

TEST_F(NetCycle, NoiseOnWrittenBitsGivesOnlyTrueReadingsOfTheirCycle) {
  ExpectOnlyTrueReadingsUnderNoise(*this);
  for (std::size_t c = 0; c < converters.size(); ++c) EXPECT_GT(dropped[c], 0) << converters[c].idText;
}

// The same cycle at overdrive: every converter put there by Overdrive Skip
// ROM, the frames at overdrive, on the simulated net's bus time.
class NetCycleAtOverdrive : public NetCycle {
 protected:
  NetCycleAtOverdrive() { reader.SetOverdrive(true); }
};

TEST_F(NetCycleAtOverdrive, EveryConverterReadsItsInputsInAFractionOfTheTime) {
  Cycle(3);
  EXPECT_TRUE(ui.messages.empty()) << ::testing::PrintToString(ui.messages);
  for (std::size_t c = 0; c < converters.size(); ++c) EXPECT_EQ(intact[c], 3) << converters[c].idText;
  for (const auto& chip : chips) EXPECT_EQ(chip->At(), tmex::net::Speed::kOverdrive);
  const auto fast = BusTimeOfACycle();
  reader.SetOverdrive(false);
  const auto standard = BusTimeOfACycle();
  for (const NetConverter& converter : converters) EXPECT_TRUE(converter.intact);
  // The conversion's 2.72 ms is the floor at overdrive.
  EXPECT_LT(fast * 4, standard) << fast.count() << " ns against " << standard.count();
}

// While every converter reads right, they stay in overdrive: a steady cycle
// has no standard reset nor Overdrive Skip ROM. When all are back at
// standard speed between cycles (the net's power, or another master's
// reset), the cycle puts them back and reads on, without a word.
void ExpectItStaysInOverdriveAndIsPutBack(NetCycle& t) {
  t.reader.SetOverdrive(true);
  t.Cycle(2);
  {
    std::lock_guard lock(t.net->Mutex());
    t.net->Reset();
  }
  // Those on the net are the first of the chips.
  auto speeds = [&t](tmex::net::Speed speed) {
    for (std::size_t c = 0; c < t.converters.size(); ++c) EXPECT_EQ(t.chips[c]->At(), speed) << c;
  };
  speeds(tmex::net::Speed::kStandard);
  const auto putBack = t.BusTimeOfACycle();
  for (const NetConverter& converter : t.converters) EXPECT_TRUE(converter.intact) << RowOf(converter.why).text;
  speeds(tmex::net::Speed::kOverdrive);
  const auto steady = t.BusTimeOfACycle();
  for (const NetConverter& converter : t.converters) EXPECT_TRUE(converter.intact) << RowOf(converter.why).text;
  EXPECT_GE(putBack - steady, tmex::net::kResetTime + 8 * tmex::net::kSlotTime)
      << putBack.count() << " ns against " << steady.count();
  EXPECT_TRUE(t.ui.messages.empty()) << ::testing::PrintToString(t.ui.messages);
}

TEST_F(NetCycleAtOverdrive, TheNetStaysInOverdriveAndIsPutBackWhenItLeftIt) {
  ExpectItStaysInOverdriveAndIsPutBack(*this);
}

// One converter the net cannot carry at overdrive: after two cycles without
// a page it is read at standard speed alone, said once, and tried at
// overdrive again after the quiet hour; the others never miss a reading.
TEST_F(NetCycleAtOverdrive, OneThatCannotFallsBackAloneAndIsSaidOnce) {
  chips[1]->SetOverdriveCapable(false);
  Cycle(6);
  EXPECT_EQ(intact[0], 6);
  EXPECT_EQ(intact[2], 6);
  EXPECT_EQ(dropped[1], 2);
  EXPECT_EQ(intact[1], 4);
  ASSERT_EQ(ui.messages.size(), 1u) << ::testing::PrintToString(ui.messages);
  EXPECT_EQ(ui.messages[0], "The converter A766554433221120 gives no reading it can trust at overdrive on this net: "
                            "it is read at standard speed, and at overdrive again in an hour.");
  fake.now += NetReader::kOverdriveAgainAfter - std::chrono::minutes(1);
  Cycle(3);
  EXPECT_EQ(dropped[1], 2);  // not yet
  fake.now += std::chrono::minutes(1);
  Cycle(3);
  EXPECT_EQ(dropped[1], 4);  // tried again, and back at standard speed
  EXPECT_EQ(intact[0], 12);
}

// A converter that lost its power is back at standard speed on its power-on
// settings: set up again at standard speed and read at overdrive again.
TEST_F(NetCycleAtOverdrive, APowerCycledConverterComesBackToOverdrive) {
  Cycle();
  chips[2]->PowerOn();
  EXPECT_EQ(chips[2]->At(), tmex::net::Speed::kStandard);
  reader.Cycle(link);
  EXPECT_FALSE(converters[2].intact);
  EXPECT_TRUE(converters[0].intact);
  Cycle(2);
  EXPECT_TRUE(converters[2].intact);
  EXPECT_EQ(chips[2]->At(), tmex::net::Speed::kOverdrive);
  EXPECT_TRUE(ui.messages.empty()) << ::testing::PrintToString(ui.messages);
}

TEST_F(NetCycleAtOverdrive, NoiseOnWrittenBitsGivesOnlyTrueReadingsOfTheirCycle) {
  ExpectOnlyTrueReadingsUnderNoise(*this);
}

}  // namespace

namespace {

// One converter that misses the conversion for all: it is off the net
// while the Convert frame goes by, so the others' answer is the wired one.
class MissedConvert : public ForwardingTmex {
 public:
  MissedConvert(TmexApi& inner, std::function<void(bool)> away) : ForwardingTmex(inner), away_(std::move(away)) {}
  int16_t TMTouchReset(int32_t h) override {
    if (gone_) {
      away_(false);
      gone_ = false;
    }
    skipped_ = false;
    return next_.TMTouchReset(h);
  }
  int16_t TMTouchByte(int32_t h, int16_t v) override {
    if (armed && (skipped_ || anyConvert) && v == 0x3C) {
      away_(true);
      gone_ = true;
      armed = false;
    }
    skipped_ = v == 0xCC;
    return next_.TMTouchByte(h, v);
  }
  bool armed = false;
  bool anyConvert = false;  // not only one after Skip ROM

 private:
  std::function<void(bool)> away_;
  bool skipped_ = false, gone_ = false;
};

// Converter c, read right once, misses the next Convert frame (it is off
// the net while the frame goes by), its channel A moved to 5.0 V meanwhile:
// a reading of that cycle would show 250.
void MissNextConvert(NetCycle& t, std::size_t c) {
  MissedConvert missed(t.binding, [&t, c](bool away) {
    if (away) t.net->Detach(t.chips[c].get());
    else t.net->Attach(t.chips[c]);
  });
  Link missing{t.st, missed, t.ui, t.fake};
  t.reader.Cycle(missing);
  ASSERT_TRUE(t.converters[c].intact);
  t.chips[c]->SetInput(0, 5.0);
  missed.armed = true;
  missed.anyConvert = t.converters.size() == 1;  // selected alone, not by Skip ROM
  t.reader.Cycle(missing);
  EXPECT_FALSE(t.converters[c].intact && t.converters[c].counts[0] != 250)
      << "the reading of the cycle before passed as this one's: " << t.converters[c].counts[0];
}

// An adapter without overdrive (the binding has none): said once, and the
// net read at standard speed.
TEST_F(NetCycle, OverdriveOnAnAdapterWithoutItIsSaidOnceAndTheNetReadsOn) {
  MissedConvert standardOnly(binding, [](bool) {});
  Link plain{st, standardOnly, ui, fake};
  reader.SetOverdrive(true);
  for (int i = 0; i < 3; ++i) {
    reader.Cycle(plain);
    for (const NetConverter& converter : converters) EXPECT_TRUE(converter.intact) << converter.idText;
  }
  EXPECT_FALSE(reader.Overdrive());
  EXPECT_EQ(ui.messages, (std::vector<std::string>{"The adapter has no overdrive: the converters are read at standard speed."}));
}

TEST_F(NetCycle, AConverterThatMissedTheConversionGivesNoReadingOfTheCycleBefore) {
  MissNextConvert(*this, 2);
  EXPECT_TRUE(converters[0].intact);
}

// One converter alone on the net is selected alone: its own answer to the
// Convert proves that it took it, and nothing else is written to.
class NetCycleAlone : public NetCycle {
 protected:
  NetCycleAlone() {
    net->Detach(chips[1].get());
    net->Detach(chips[2].get());
    reader = NetReader({initial[0]});
  }
};

TEST_F(NetCycleAlone, ReadsItsInputsAndKeepsTheWindowsSettings) {
  Cycle(3);
  EXPECT_EQ(intact[0], 3);
  EXPECT_TRUE(ui.messages.empty()) << ::testing::PrintToString(ui.messages);
  EXPECT_EQ(chips[0]->Memory(0x08, clock->Now()), 0x08);
  EXPECT_EQ(chips[0]->Memory(0x09, clock->Now()), 0x01);  // no mark, no alarms
}

TEST_F(NetCycleAlone, AConversionItMissedGivesNoReadingOfTheCycleBefore) { MissNextConvert(*this, 0); }

TEST_F(NetCycleAlone, AtOverdriveItStaysThereAndIsPutBackWhenItLeftIt) { ExpectItStaysInOverdriveAndIsPutBack(*this); }

// The line low in every read slot of the polls: a conversion that never
// ends at overdrive is given up, and the cycle ends with no reading.
class EndlessConversion final : public MissedConvert {
 public:
  explicit EndlessConversion(TmexApi& inner) : MissedConvert(inner, [](bool) {}) {}
  int16_t TMOneWireCom(int32_t h, int16_t speed) override { return next_.TMOneWireCom(h, speed); }
  // The read slots after a Convert's answer in its own frame, or a block of
  // them alone.
  int16_t TMBlockTouch(int32_t h, uint8_t* bytes, int16_t count) override {
    const uint8_t convert[] = {0x3C, 0x0F, 0x00};
    uint8_t* end = bytes + count;
    uint8_t* polls = std::search(bytes, end, std::begin(convert), std::end(convert));
    polls = polls == end ? bytes : std::min(end, polls + 5);
    const bool poll = std::all_of(polls, end, [](uint8_t b) { return b == 0xFF; });
    const int16_t touched = MissedConvert::TMBlockTouch(h, bytes, count);
    if (poll && endless) std::fill(polls, end, 0);
    return touched;
  }
  bool endless = false;
};

TEST_F(NetCycleAtOverdrive, AConversionThatNeverEndsIsGivenUp) {
  EndlessConversion endless(binding);
  Link held{st, endless, ui, fake};
  reader.Cycle(held);
  endless.endless = true;
  ui.onPump = [this] { fake.now += std::chrono::milliseconds(1); };
  reader.Cycle(held);
  for (const NetConverter& converter : converters) EXPECT_FALSE(converter.intact);
  endless.endless = false;
  reader.Cycle(held);
  reader.Cycle(held);
  for (const NetConverter& converter : converters) EXPECT_TRUE(converter.intact) << RowOf(converter.why).text;
}

}  // namespace
namespace {

// Noise that spoils the bytes one converter hears for one cycle (every
// fourth loses a bit: its mark among them): that converter's reading is not
// taken, counted as a read-back mismatch, and the others read on.
TEST_F(NetCycle, AMarkThatDidNotArriveIsAReadBackMismatchAndNoReading) {
  Cycle(2);
  chips[1]->SetWrittenBitNoise(4);
  reader.Cycle(link);
  chips[1]->SetWrittenBitNoise(0);
  EXPECT_FALSE(converters[1].intact);
  EXPECT_EQ(converters[1].why, DropReason::kNotConverted);
  EXPECT_EQ(converters[1].readBackMismatches, 1u);
  EXPECT_TRUE(converters[0].intact);
  EXPECT_TRUE(converters[2].intact);
  EXPECT_EQ(converters[0].readBackMismatches + converters[2].readBackMismatches, 0u);
}

}  // namespace
