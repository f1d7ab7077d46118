#pragma once
// The service's cycle at overdrive through an adapter's emulator: three
// converters on its net read their inputs, are left in overdrive, and a
// cycle's bus time is a fraction of the standard one's.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "RecordingToolkit.h"
#include "common/Options.h"
#include "core/Clock.h"
#include "ds2450/Net.h"
#include "start/DriverBinding.h"
#include "tmex/Driver.h"
#include "tmex/Rom.h"
#include "tmex/net/Ds2450.h"

// The two further converters (the options' own first) and what all three
// read.
inline void ThreeConverters(emulator::Options& options) {
  options.inputs = {1.0, 2.0, 3.0, 4.0};
  options.converters = {{*tmex::RomFromText("A766554433221120"), std::array<double, 4>{0.5, 1.5, 2.5, 3.5}},
                        {*tmex::RomFromText("2906E5D4C3B2A120"), std::array<double, 4>{4.5, 3.5, 2.5, 0.1}}};
}

// The three converters read by the service's cycle through a driver's port.
struct ThreeOnAPort {
  ThreeOnAPort(tmex::Driver& driver, int16_t port, int16_t type) : binding(driver), ui(journal) {
    st.PortNum = port;
    st.PortType = type;
    std::vector<NetConverter> converters;
    for (const char* id : {"0D00000007A35120", "A766554433221120", "2906E5D4C3B2A120"}) {
      NetConverter converter;
      converter.rom = *tmex::RomFromText(id);
      converter.idText = id;
      converters.push_back(converter);
    }
    reader = std::make_unique<NetReader>(converters);
    reader->SetAdapter(TraitsOf(type));
  }
  // Each reads its inputs.
  void ExpectInputs() const {
    const std::vector<std::array<int32_t, 4>> inputs{{50, 100, 150, 200}, {25, 75, 125, 175}, {225, 175, 125, 5}};
    for (std::size_t c = 0; c < 3; ++c) {
      EXPECT_TRUE(reader->Converters()[c].intact) << RowOf(reader->Converters()[c].why).text;
      EXPECT_EQ(reader->Converters()[c].counts, inputs[c]);
    }
  }

  DriverBinding binding;
  Journal journal;
  RecordingToolkit ui;
  SteadyClock clock;
  MonitorState st{};
  Link link{st, binding, ui, clock};
  std::unique_ptr<NetReader> reader;
};

// `chips`: the three as the emulator holds them; `busTime`: its net's time.
inline void ExpectThreeConvertersReadAtOverdrive(tmex::Driver& driver, int16_t port, int16_t type,
                                                 const std::vector<tmex::net::Ds2450*>& chips,
                                                 const std::function<std::chrono::nanoseconds()>& busTime) {
  ThreeOnAPort net(driver, port, type);
  auto cycle = [&] {
    const auto before = busTime();
    net.reader->Cycle(net.link);
    return busTime() - before;
  };
  cycle();  // the set-up
  const auto standard = cycle();
  net.reader->SetOverdrive(true);
  cycle();
  const auto overdrive = cycle();
  net.ExpectInputs();
  for (const tmex::net::Ds2450* chip : chips) EXPECT_EQ(chip->At(), tmex::net::Speed::kOverdrive);
  EXPECT_TRUE(net.reader->Overdrive());
  EXPECT_TRUE(net.ui.messages.empty()) << ::testing::PrintToString(net.ui.messages);
  EXPECT_LT(overdrive * 3, standard) << overdrive.count() << " ns against " << standard.count();
  driver.ClosePorts();
}

// An adapter without overdrive: said once, and the net read on at standard
// speed.
inline void ExpectNoOverdriveButTheNetReadOn(tmex::Driver& driver, int16_t port, int16_t type,
                                             const std::vector<tmex::net::Ds2450*>& chips) {
  ThreeOnAPort net(driver, port, type);
  net.reader->SetOverdrive(true);
  for (int i = 0; i < 3; ++i) net.reader->Cycle(net.link);
  net.ExpectInputs();
  for (const tmex::net::Ds2450* chip : chips) EXPECT_EQ(chip->At(), tmex::net::Speed::kStandard);
  EXPECT_FALSE(net.reader->Overdrive());
  EXPECT_EQ(net.ui.messages,
            (std::vector<std::string>{"The adapter has no overdrive: the converters are read at standard speed."}));
  driver.ClosePorts();
}
