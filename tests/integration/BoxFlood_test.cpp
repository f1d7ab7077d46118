// A fault that comes and goes, through the DS9097U emulator while the real
// window takes its readings with the toolkit's real boxes, and a person who
// closes each box as it comes up: one box per problem a minute at most.

#include <map>

#include "../support/WindowFixture.h"
#include "start/DriverBinding.h"
#include "ds9097u-emulator/Ds2480Emulator.h"
#include "tmex/Driver.h"
#include "ui/QtToolkit.h"

namespace {

// Steady time that the test can move on: each tick is 300 ms later, however
// fast the emulator answers.
class SteppedClock final : public MonotonicClock {
 public:
  std::chrono::nanoseconds Now() override { return steady_.Now() + ahead; }
  std::chrono::nanoseconds ahead{0};

 private:
  SteadyClock steady_;
};

TEST(BoxFlood, AConverterThatComesAndGoesEverySecondIsOneBoxAMinute) {
  TempWorkDir dir{"flood"};
  emulator::Options options;
  options.inputs = {1.0, 2.0, 3.0, 4.0};
  emulator::Ds2480Emulator emu(options);
  std::string error;
  ASSERT_TRUE(emu.Start(error)) << error;
  tmex::Driver driver;
  driver.SetPortDevice(4, emu.Path());
  DriverBinding binding(driver);
  QtToolkit toolkit;
  SteppedClock clock;
  dir.WriteIni("4", "5", "0D00000007A35120");
  TQM471f1 window(binding, toolkit, clock);
  FormCreate(window, "aca 5 Mar 05");
  ASSERT_TRUE(window.Timer1()->isActive());
  window.Timer1()->stop();  // the test gives the ticks
  toolkit.LeaveBoxesOpen();

  std::map<QString, std::vector<std::chrono::nanoseconds>> shown;  // by text, when
  for (int tick = 0; tick < 800; ++tick) {  // four minutes
    emu.SetDeviceGone((tick / 3) % 2 == 1);  // away one second in two
    window.Timer1Timer();
    for (QMessageBox* box : toolkit.OpenBoxes()) {
      if (!box->isVisible()) continue;
      shown[box->text()].push_back(clock.Now());
      box->accept();
    }
    QCoreApplication::processEvents();
    clock.ahead += std::chrono::milliseconds(300);
  }
  ASSERT_FALSE(shown.empty());
  for (const auto& [text, times] : shown) {
    EXPECT_LE(times.size(), 5u) << text.toStdString();  // at 0, 1, 2, 3 and 4 minutes at most
    for (std::size_t i = 1; i < times.size(); ++i) {
      EXPECT_GE(times[i] - times[i - 1], std::chrono::seconds(60)) << text.toStdString();
    }
  }
  emu.Stop();
}

}  // namespace
