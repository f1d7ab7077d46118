// Apart from the reader, so that the reader alone links without the driver
// (the fuzz target takes it so).
#include "config/Settings.h"
#include "tmex/Driver.h"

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
  if (!read.warning.empty()) ui.ShowProblem(Problem::Warning(Problem::Kind::kSettings, read.warning));
  if (settings != nullptr) *settings = read;
  return true;
}
