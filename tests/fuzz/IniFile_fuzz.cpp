// QM471ini.txt as any bytes: accepted or refused with exactly one message,
// never a crash; an accepted file gives a DS2450's ID.
#include <cstdlib>

#include "FuzzFile.h"
#include "config/IniFile.h"

namespace {

class Counting final : public Toolkit {
 public:
  void ShowMessage(const std::string&) override { ++messages; }
  void ShowError(const std::string&) override { std::abort(); }
  void ProcessMessages() override {}
  void Terminate() override { terminated = true; }
  bool Terminated() const override { return terminated; }
  void SetTitle(const std::string&) override {}
  std::string Title() const override { return "QM471"; }
  int messages = 0;
  bool terminated = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const FuzzFile file(data, size);
  MonitorState st{};
  Counting ui;
  ReadIniFile(st, ui, [](const std::vector<std::string>&) {}, file.Path());
  if (st.IniOk) {
    if (ui.messages != 0 || ui.terminated || st.PortNum < 0 || st.PortNum > 9) std::abort();
    ParseChipId(st);
    if (st.ChipRom[0] != 0x20) std::abort();
  } else if (ui.messages != 1 || !ui.terminated) {
    std::abort();
  }
  return 0;
}
