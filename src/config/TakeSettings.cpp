// Apart from the reader, so that the reader alone links without the driver
// (the fuzz target takes it so).
#include "config/Settings.h"
#include "tmex/Driver.h"
#include "tmex/adapters/Adapters.h"
#include "tmex/adapters/simulated/SimulatedMaster.h"

bool TakeSettings(const std::filesystem::path& file, tmex::Driver& driver, MonitorState& st,
                  Toolkit& ui, Settings* settings) {
  Settings read;
  std::string refusal;
  if (!ReadSettings(file, read, refusal)) {
    ui.ShowMessage(refusal);
    ui.Terminate();
    return false;
  }
  if (!read.device.empty()) driver.SetPortDevice(st.PortNum, read.device);
  // The simulated net holds the converters the file names, as a real one would.
  if (st.PortType == tmex::kTypeSimulated) {
    const auto net = driver.SimulatedNet(st.PortNum);
    for (std::size_t i = 0; i < read.converters.size(); ++i) {
      tmex::AddDemoConverter(*net, read.converters[i].rom, static_cast<int>(i) + 1);
    }
  }
  if (!read.warning.empty()) ui.ShowProblem(Problem::Warning(Problem::Kind::kSettings, read.warning));
  if (settings != nullptr) *settings = read;
  return true;
}
