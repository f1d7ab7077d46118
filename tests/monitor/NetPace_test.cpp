// The service's monitor on a net of many converters, on the simulated net's
// own time: a cycle that needs longer than a tick is followed by the next at
// once, and that is said once.

#include <gtest/gtest.h>

#include <memory>

#include "../support/FakeClock.h"
#include "../support/ForwardingTmex.h"
#include "../support/RecordingToolkit.h"
#include "FakeView.h"
#include "monitor/Monitor.h"
#include "start/DriverBinding.h"
#include "tmex/Crc.h"
#include "tmex/Driver.h"
#include "tmex/net/BusClock.h"
#include "tmex/net/Ds2450.h"
#include "tmex/net/Net.h"

namespace {

// The monitor's monotonic time is the bus's: a cycle lasts what its bits do.
struct BusTime final : MonotonicClock {
  explicit BusTime(tmex::net::VirtualClock& clock) : clock(clock) {}
  std::chrono::nanoseconds Now() override { return clock.Now(); }
  tmex::net::VirtualClock& clock;
};

class NetPace : public ::testing::Test {
 protected:
  // `count` converters on the net; the first is the monitor's own.
  void Read(int count) {
    for (int i = 0; i < count; ++i) {
      tmex::Rom rom{0x20, static_cast<uint8_t>(i + 1), 0, 0, 0, 0, 0x47, 0};
      rom[7] = tmex::Crc8(std::span<const uint8_t>(rom.data(), 7));
      net->Attach(std::make_shared<tmex::net::Ds2450>(rom));
      if (i == 0) {
        monitor.State().ChipRom = rom;
        monitor.State().ChipIdText = tmex::RomToText(rom);
      } else {
        monitor.Add({tmex::RomToText(rom), "c" + std::to_string(i)}, rom, "in the test");
      }
    }
    monitor.ReadByNet();
  }

  NetPace() {
    driver.SetSimulatedNet(6, net);
    MonitorState& st = monitor.State();
    st.PortNum = 6;
    st.PortType = 9;
    st.Sensitivity = kStartSensitivity;
    monitor.Timer().setInterval(Monitor::kTickInterval);
  }
  ~NetPace() override { driver.ClosePorts(); }

  std::shared_ptr<tmex::net::VirtualClock> clock = std::make_shared<tmex::net::VirtualClock>();
  tmex::Driver driver{clock};
  std::shared_ptr<tmex::net::Net> net = std::make_shared<tmex::net::Net>(clock);
  DriverBinding binding{driver};
  Journal journal;
  RecordingToolkit ui{journal};
  BusTime time{*clock};
  FakeWallClock wall;
  FakeView view;
  Monitor monitor{binding, ui, time, wall, view};
};

TEST_F(NetPace, ACycleLongerThanATickIsFollowedAtOnceAndSaidOnce) {
  Read(24);  // about 13 ms of bus time each: past 300 ms a cycle
  for (int i = 0; i < 3; ++i) monitor.Tick();
  EXPECT_EQ(monitor.Timer().interval(), 0);
  ASSERT_EQ(ui.messages.size(), 1u) << ::testing::PrintToString(ui.messages);
  EXPECT_EQ(ui.messages[0].rfind("Reading the net's 24 converters takes 3", 0), 0u) << ui.messages[0];
  EXPECT_NE(ui.messages[0].find("longer than the 300 ms between readings"), std::string::npos);
  EXPECT_EQ(monitor.PaceNote().rfind("a cycle takes 3", 0), 0u) << monitor.PaceNote();
}

TEST_F(NetPace, ANetThatKeepsThePaceKeepsItsTick) {
  Read(10);
  for (int i = 0; i < 3; ++i) monitor.Tick();
  EXPECT_EQ(monitor.Timer().interval(), 300);
  EXPECT_TRUE(ui.messages.empty()) << ::testing::PrintToString(ui.messages);
  EXPECT_EQ(monitor.PaceNote(), "");
}

}  // namespace

namespace {

// The driver as the monitor calls it, counting the set-up's writes of the
// channels' control bytes (Write Memory at 08h, byte by byte).
class CountingSetUps final : public ForwardingTmex {
 public:
  using ForwardingTmex::ForwardingTmex;
  int setUps = 0;

  int16_t TMTouchByte(int32_t s, int16_t byte) override {
    last_ = {last_[1], last_[2], byte};
    if (last_ == std::array<int16_t, 3>{0x55, 0x08, 0x00}) ++setUps;
    return next_.TMTouchByte(s, byte);
  }
  // The net's frames go to the driver whole, as they do in the service.
  int16_t TMBlockTouch(int32_t s, uint8_t* b, int16_t n) override { return next_.TMBlockTouch(s, b, n); }
  int16_t TMOneWireCom(int32_t s, int16_t speed) override { return next_.TMOneWireCom(s, speed); }
  int16_t TMResetBlock(int32_t s, uint8_t* b, int16_t n) override { return next_.TMResetBlock(s, b, n); }

 private:
  std::array<int16_t, 3> last_{};
};

// The service's start: each converter of the net set up once on the wire,
// the first among them, and each read from the first cycle.
TEST(ServiceStart, EachConverterIsSetUpOnceAndReadFromTheFirstCycle) {
  auto bus = std::make_shared<tmex::net::VirtualClock>();
  tmex::Driver driver{bus};
  auto net = std::make_shared<tmex::net::Net>(bus);
  driver.SetSimulatedNet(6, net);
  DriverBinding binding(driver);
  CountingSetUps counting(binding);
  Journal journal;
  RecordingToolkit ui(journal);
  BusTime clock{*bus};
  FakeWallClock wall;
  FakeView view;
  Monitor monitor(counting, ui, clock, wall, view);
  MonitorState& st = monitor.State();
  st.PortNum = 6;
  st.PortType = 9;
  for (uint8_t i = 1; i <= 3; ++i) {
    tmex::Rom rom{0x20, i, 0, 0, 0, 0, 0x47, 0};
    rom[7] = tmex::Crc8(std::span<const uint8_t>(rom.data(), 7));
    net->Attach(std::make_shared<tmex::net::Ds2450>(rom));
    if (i == 1) {
      st.ChipRom = rom;
      st.ChipIdText = tmex::RomToText(rom);
    } else {
      monitor.Add({tmex::RomToText(rom), "c" + std::to_string(i)}, rom, "in the test");
    }
  }
  monitor.ReadByNet();
  monitor.SetUpAdc();
  struct Intact final : ReadingConsumer {
    int n = 0;
    void Take(const Reading& r) override { n += r.intact ? 1 : 0; }
  } intact;
  monitor.AddConsumer(intact);
  monitor.Tick();
  EXPECT_EQ(counting.setUps, 3);
  EXPECT_EQ(intact.n, 3);
  EXPECT_TRUE(ui.messages.empty()) << ::testing::PrintToString(ui.messages);
  driver.ClosePorts();
}

}  // namespace
