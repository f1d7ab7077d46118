#include <algorithm>
#include <set>

#include "NetFixture.h"
#include "tmex/ResultCodes.h"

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

}  // namespace
