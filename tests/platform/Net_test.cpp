#include <algorithm>
#include <set>

#include "NetFixture.h"
#include "tmex/ResultCodes.h"
#include "tmex/Search.h"

namespace {

// Every ROM code on the net by the driver's own search, as text.
std::set<std::string> SearchAll(tmex::Master& master, uint8_t command) {
  std::vector<tmex::Rom> found;
  master.SearchAll(found, 100, command);
  std::set<std::string> ids;
  for (const tmex::Rom& rom : found) ids.insert(tmex::RomToText(rom));
  EXPECT_EQ(ids.size(), found.size()) << "a device found twice";
  return ids;
}

class NetOfThree : public NetFixture {
 protected:
  NetOfThree() {
    for (const char* id : kOthers) {
      auto other = std::make_shared<tmex::net::Ds2450>(*tmex::RomFromText(id));
      others.push_back(other);
      net->Attach(other);
    }
  }
  static constexpr const char* kOthers[2] = {"0D00000007A35120", "A1000000001B4B20"};
  std::vector<std::shared_ptr<tmex::net::Ds2450>> others;
};

TEST_F(NetOfThree, SearchRomFindsEveryDevice) {
  EXPECT_EQ(SearchAll(master, 0xF0),
            (std::set<std::string>{kChipId, kOthers[0], kOthers[1]}));
}

TEST_F(NetOfThree, ConditionalSearchFindsOnlyAlarmedDevices) {
  // Clear POR on all but one device.
  for (const auto& id : {kChipId, kOthers[1]}) {
    rom = *tmex::RomFromText(id);
    for (uint8_t a : {0x09, 0x0B, 0x0D, 0x0F}) WriteOne(a, 0x01);
  }
  EXPECT_EQ(SearchAll(master, 0xEC), (std::set<std::string>{kOthers[0]}));
}

TEST_F(NetOfThree, ReadRomOnASingleDevice) {
  net->Detach(others[0].get());
  net->Detach(others[1].get());
  ASSERT_EQ(master.Reset(), 1);
  master.TouchByte(0x33);
  tmex::Rom read{};
  for (auto& b : read) b = static_cast<uint8_t>(master.TouchByte(0xFF));
  EXPECT_EQ(read, rom);
}

TEST_F(NetOfThree, StrongAccessSelectsOnlyTheTarget) {
  EXPECT_EQ(master.StrongAccess(rom), 1);
  // Only the selected device answers Read Memory: the wired-AND of three
  // would differ from its own bytes if the others spoke too.
  WriteOne(0x10, 0x33);
  EXPECT_EQ(master.StrongAccess(rom), 1);
  Touch({0xAA, 0x10, 0x00});
  EXPECT_EQ(Read(1)[0], 0x33);
  EXPECT_EQ(master.StrongAccess(*tmex::RomFromText("0E00000007A35120")), 0);
}

TEST(Net, ResetCodes) {
  auto clock = std::make_shared<tmex::net::VirtualClock>();
  auto net = std::make_shared<tmex::net::Net>(clock);
  tmex::SimulatedMaster master(net);
  EXPECT_EQ(master.Reset(), tmex::kNoPresence);
  net->Attach(std::make_shared<tmex::net::Ds2450>(tmex::Rom{0x20}));
  EXPECT_EQ(master.Reset(), tmex::kPresence);
  net->SetShorted(true);
  EXPECT_EQ(master.Reset(), tmex::kShortCircuit);
  EXPECT_EQ(master.TouchByte(0xFF), 0);
  // Each reset and slot takes its bus time.
  EXPECT_EQ(clock->Now(), 3 * tmex::net::kResetTime + 8 * tmex::net::kSlotTime);
}

// Overdrive as the data sheets give it: Overdrive Skip and Match ROM are
// sent at standard speed and what follows goes at overdrive; a device in
// overdrive ignores standard-speed slots and sees overdrive resets, one at
// standard speed does the opposite, and a standard reset brings every device
// back.
class Overdrive : public NetOfThree {
 protected:
  using Speed = tmex::net::Speed;
  int Reset(Speed speed) { return net->Reset(speed); }
  std::vector<uint8_t> Touch(Speed speed, const std::vector<int>& bytes) {
    std::vector<uint8_t> out;
    for (int b : bytes) {
      out.push_back(static_cast<uint8_t>(
          tmex::TouchByteBySlots([&](bool bit) { return net->Slot(bit, speed); }, static_cast<uint8_t>(b))));
    }
    return out;
  }
  // Read Memory of channel A's first control byte (08h at power-on) from
  // the device selected.
  std::vector<uint8_t> ControlA(Speed speed) { return Touch(speed, {0xAA, 0x08, 0x00, 0xFF}); }
  static std::vector<int> RomBytes(const tmex::Rom& r) { return {r.begin(), r.end()}; }
};

TEST_F(Overdrive, SkipRomPutsEveryDeviceInOverdriveUntilAStandardReset) {
  ASSERT_EQ(Reset(Speed::kStandard), tmex::kPresence);
  Touch(Speed::kStandard, {0x3C});
  // Nobody hears a slot at standard speed now, and an overdrive reset finds them all.
  EXPECT_EQ(Reset(Speed::kOverdrive), tmex::kPresence);
  Touch(Speed::kOverdrive, {0x55});
  Touch(Speed::kOverdrive, RomBytes(rom));
  EXPECT_EQ(ControlA(Speed::kOverdrive).back(), 0x08);
  EXPECT_EQ(Reset(Speed::kOverdrive), tmex::kPresence);
  Touch(Speed::kStandard, {0x55});
  Touch(Speed::kStandard, RomBytes(rom));
  EXPECT_EQ(ControlA(Speed::kStandard).back(), 0xFF);  // its slots went unheard
  // Back at standard speed after a standard reset; an overdrive reset then finds nobody.
  ASSERT_EQ(Reset(Speed::kStandard), tmex::kPresence);
  EXPECT_EQ(Reset(Speed::kOverdrive), tmex::kNoPresence);
  ASSERT_EQ(Reset(Speed::kStandard), tmex::kPresence);
  Touch(Speed::kStandard, {0x55});
  Touch(Speed::kStandard, RomBytes(rom));
  EXPECT_EQ(ControlA(Speed::kStandard).back(), 0x08);
}

TEST_F(Overdrive, MatchRomPutsOnlyTheMatchedDeviceInOverdrive) {
  ASSERT_EQ(Reset(Speed::kStandard), tmex::kPresence);
  Touch(Speed::kStandard, {0x69});
  Touch(Speed::kOverdrive, RomBytes(rom));
  EXPECT_EQ(ControlA(Speed::kOverdrive).back(), 0x08);
  // Only it is in overdrive: the others went back to standard speed at the
  // first bit of the ID that was not theirs.
  EXPECT_EQ(chip->At(), Speed::kOverdrive);
  for (const auto& other : others) EXPECT_EQ(other->At(), Speed::kStandard);
  ASSERT_EQ(Reset(Speed::kOverdrive), tmex::kPresence);
  Touch(Speed::kOverdrive, {0x55});
  Touch(Speed::kOverdrive, RomBytes(*tmex::RomFromText(kOthers[0])));
  EXPECT_EQ(ControlA(Speed::kOverdrive).back(), 0xFF);  // not there at that speed
}

TEST_F(Overdrive, ADeviceThatCannotStaysAtStandardSpeed) {
  chip->SetOverdriveCapable(false);
  for (const auto& other : others) other->SetOverdriveCapable(false);
  ASSERT_EQ(Reset(Speed::kStandard), tmex::kPresence);
  Touch(Speed::kStandard, {0x3C});
  EXPECT_EQ(Reset(Speed::kOverdrive), tmex::kNoPresence);
  ASSERT_EQ(Reset(Speed::kStandard), tmex::kPresence);
  Touch(Speed::kStandard, {0x69});
  Touch(Speed::kOverdrive, RomBytes(rom));
  EXPECT_EQ(ControlA(Speed::kOverdrive).back(), 0xFF);
  EXPECT_EQ(chip->At(), Speed::kStandard);
}

TEST(OverdriveTime, AResetAndASlotTakeTheirOverdriveTime) {
  auto clock = std::make_shared<tmex::net::VirtualClock>();
  tmex::net::Net net(clock);
  net.Reset(tmex::net::Speed::kOverdrive);
  for (int i = 0; i < 8; ++i) net.Slot(true, tmex::net::Speed::kOverdrive);
  EXPECT_EQ(clock->Now(), tmex::net::kOverdriveResetTime + 8 * tmex::net::kOverdriveSlotTime);
}

}  // namespace
