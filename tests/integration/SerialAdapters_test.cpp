// The whole program on each serial adapter, through its emulator on a
// pseudo-terminal with the serial line and the 1-Wire slots in real time.

#include <QTimer>
#include <string>
#include <vector>

#include "../support/TwoLevels.h"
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
  options.inputs = kFirstLevel;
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

  ExpectTwoLevelsLogged(driver, emu->Net(), emu->Device());
}

INSTANTIATE_TEST_SUITE_P(Adapters, WholeProgramOnSerial,
                         ::testing::Values(Adapter{"DS9097U", "5"}, Adapter{"DS9097E", "1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
