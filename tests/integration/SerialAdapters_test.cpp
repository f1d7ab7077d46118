// The whole program on each serial adapter, through its emulator on a
// pseudo-terminal with the serial line and the 1-Wire slots in real time.

#include <QTimer>
#include <string>
#include <vector>

#include "../support/WindowFixture.h"
#include "app/Program.h"
#include "ds9097e-emulator/PassiveEmulator.h"
#include "ds9097u-emulator/Ds2480Emulator.h"
#include "tmex/Driver.h"

namespace {

struct Adapter {
  const char* name;
  const char* type;  // as the configuration file gives it
};
void PrintTo(const Adapter& c, std::ostream* os) { *os << c.name; }

class WholeProgramOnSerial : public ::testing::TestWithParam<Adapter> {};

TEST_P(WholeProgramOnSerial, LogsTheConvertersInputs) {
  TempWorkDir dir(std::string("serial-") + GetParam().name);
  dir.WriteIni("4", GetParam().type, "0D00000007A35120");
  emulator::Options options;
  options.timing = true;
  options.inputs = {1.01, 2.01, 3.01, 4.01};
  std::unique_ptr<emulator::PtyEmulator> emu;
  if (std::string(GetParam().type) == "5") {
    emu = std::make_unique<emulator::Ds2480Emulator>(options);
  } else {
    emu = std::make_unique<emulator::PassiveEmulator>(options);
  }
  std::string error;
  ASSERT_TRUE(emu->Start(error)) << error;
  tmex::Driver driver;
  driver.SetPortDevice(4, emu->Path());

  std::vector<std::string> lines;
  BoxCloser closer;
  QTimer::singleShot(200, [] { MainWindow()->buLog->click(); });
  QTimer::singleShot(1500, [&] {
    std::lock_guard lock(emu->Net().Mutex());
    const double next[4] = {4.01, 0.51, 2.51, 5.11};
    for (int ch = 0; ch < 4; ++ch) emu->Device().SetInput(ch, next[ch]);
  });
  QTimer::singleShot(3000, [&] {
    lines = MemoLines(MainWindow()->Memo1);
    MainWindow()->close();
  });
  EXPECT_EQ(RunProgram(driver), 0);

  EXPECT_TRUE(closer.boxes.isEmpty()) << closer.boxes.join("|").toStdString();
  // One line per level; a reading taken while the inputs changed may add
  // one between them.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_LE(lines.size(), 3u);
  EXPECT_EQ(Readings(lines.front()), "50\t100\t150\t200\t");
  EXPECT_EQ(Readings(lines.back()), "200\t25\t125\t255\t");
}

INSTANTIATE_TEST_SUITE_P(Adapters, WholeProgramOnSerial,
                         ::testing::Values(Adapter{"DS9097U", "5"}, Adapter{"DS9097E", "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
