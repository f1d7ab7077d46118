#pragma once
// What the reading benchmarks share: a driver seam that counts calls, a
// toolkit that shows nothing, and a converter set up for readings.

#include <string>

#include "start/DriverBinding.h"
#include "core/Toolkit.h"
#include "ds2450/Adc.h"
#include "ds2450/Net.h"
#include "onewire/Tmex.h"
#include "tmex/Driver.h"

class CountingTmex final : public TmexApi {
 public:
  explicit CountingTmex(TmexApi& inner) : inner_(inner) {}
  long calls = 0;
  int32_t TMExtendedStartSession(int16_t p, int16_t t, int32_t r) override { ++calls; return inner_.TMExtendedStartSession(p, t, r); }
  int16_t TMSetup(int32_t h) override { ++calls; return inner_.TMSetup(h); }
  int16_t TMValidSession(int32_t h) override { ++calls; return inner_.TMValidSession(h); }
  int16_t TMEndSession(int32_t h) override { ++calls; return inner_.TMEndSession(h); }
  int16_t TMRom(int32_t h, void* b, int16_t* w) override { ++calls; return inner_.TMRom(h, b, w); }
  int16_t TMStrongAccess(int32_t h, void* b) override { ++calls; return inner_.TMStrongAccess(h, b); }
  int16_t TMTouchByte(int32_t h, int16_t v) override { ++calls; return inner_.TMTouchByte(h, v); }
  int16_t TMTouchReset(int32_t h) override { ++calls; return inner_.TMTouchReset(h); }
  int16_t TMBlockTouch(int32_t h, uint8_t* b, int16_t n) override { ++calls; return inner_.TMBlockTouch(h, b, n); }
  int16_t TMResetBlock(int32_t h, uint8_t* b, int16_t n) override { ++calls; return inner_.TMResetBlock(h, b, n); }

 private:
  TmexApi& inner_;
};

class SilentToolkit final : public Toolkit {
 public:
  int pumps = 0;
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string&) override {}
  void ProcessMessages() override { ++pumps; }
  void Terminate() override {}
  bool Terminated() const override { return false; }
  void SetTitle(const std::string&) override {}
  std::string Title() const override { return "QM471"; }
};

// The demo converter set up on a port, ready for readings; the counts start
// after the set-up.
struct Reader {
  Reader(tmex::Driver& driver, int16_t type, int16_t port)
      : binding(driver), counting(binding), link{st, counting, ui, clock} {
    st.PortNum = port;
    st.PortType = type;
    st.ChipRom = {0x20, 0x51, 0xA3, 0x07, 0x00, 0x00, 0x00, 0x0D};  // 0D00000007A35120
    SetUpAdc(link);
    counting.calls = 0;
    ui.pumps = 0;
  }
  DriverBinding binding;
  CountingTmex counting;
  SilentToolkit ui;
  SteadyClock clock;
  MonitorState st{};
  Link link;
};

// What one iteration reads on a Reader: the window's reading, or the
// service's cycle over its converter alone (set up first). The cycles that
// gave no reading are counted, not fatal.
class OneReading {
 public:
  OneReading(Reader& reader, bool net) : reader_(reader), net_(net), cycle_({Converter(reader)}) {
    if (net_) cycle_.Cycle(reader_.link);
  }
  void operator()() {
    if (!net_) {
      ReadAdc(reader_.link);
      return;
    }
    cycle_.Cycle(reader_.link);
    if (!cycle_.Converters().front().intact) ++dropped;
  }
  int dropped = 0;

 private:
  static NetConverter Converter(const Reader& reader) {
    NetConverter converter;
    converter.rom = reader.st.ChipRom;
    converter.idText = "0D00000007A35120";
    return converter;
  }
  Reader& reader_;
  bool net_;
  NetReader cycle_;
};
