#pragma once
// What the reading benchmarks share: a driver seam that counts calls, a
// toolkit that shows nothing, and a converter set up for readings.

#include <span>
#include <string>
#include <vector>

#include "start/DriverBinding.h"
#include "core/Toolkit.h"
#include "ds2450/Adc.h"
#include "ds2450/Net.h"
#include "onewire/Tmex.h"
#include "tmex/Crc.h"
#include "tmex/Driver.h"
#include "tmex/Rom.h"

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
  int16_t TMOneWireCom(int32_t h, int16_t s) override { ++calls; return inner_.TMOneWireCom(h, s); }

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

// The further converters of a bench's net: DS2450 IDs with their CRC,
// none the demo converter's.
inline tmex::Rom RomNumber(int i) {
  tmex::Rom rom{0x20, static_cast<uint8_t>(i), 0x42, 0, 0, 0, 0, 0};
  rom[7] = tmex::Crc8(std::span<const uint8_t>(rom.data(), 7));
  return rom;
}

// What one iteration reads on a Reader: the window's reading (`converters`
// 0), or the service's cycle over a net of that many converters, the demo
// converter first (set up first), at overdrive if asked. The readings that
// did not come are counted, not fatal.
class OneReading {
 public:
  OneReading(Reader& reader, int converters, bool overdrive = false)
      : reader_(reader), net_(converters > 0), cycle_(Net(reader, converters)) {
    cycle_.SetOverdrive(overdrive);
    if (net_) cycle_.Cycle(reader_.link);
  }
  void operator()() {
    if (!net_) {
      ReadAdc(reader_.link);
      return;
    }
    cycle_.Cycle(reader_.link);
    for (const NetConverter& converter : cycle_.Converters()) dropped += converter.intact ? 0 : 1;
  }
  int dropped = 0;

 private:
  static std::vector<NetConverter> Net(const Reader& reader, int converters) {
    std::vector<NetConverter> net;
    for (int i = 0; i < converters; ++i) {
      NetConverter converter;
      converter.rom = i == 0 ? reader.st.ChipRom : RomNumber(i);
      converter.idText = tmex::RomToText(converter.rom);
      net.push_back(converter);
    }
    return net;
  }
  Reader& reader_;
  bool net_;
  NetReader cycle_;
};
