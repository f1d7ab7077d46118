#pragma once
// State, scripted driver, recording toolkit and clock, bound together.

#include <gtest/gtest.h>

#include "FakeClock.h"
#include "FakeTmex.h"
#include "RecordingToolkit.h"
#include "onewire/Link.h"

class LinkFixture : public ::testing::Test {
 protected:
  LinkFixture() {
    st.PortNum = 2;
    st.PortType = 5;
    st.ChipRom = {0x20, 0x4A, 0x1B, 0x00, 0x00, 0x00, 0x00, 0x7F};
  }

  // Only the entries that are driver calls or boxes matching a prefix.
  std::vector<std::string> Boxes() const {
    std::vector<std::string> out;
    for (const auto& e : journal) {
      if (e.rfind("Box: ", 0) == 0) out.push_back(e.substr(5));
    }
    return out;
  }

  Journal journal;
  MonitorState st{};
  FakeTmex tmex{journal};
  RecordingToolkit ui{journal};
  FakeClock clock;
  Link link{st, tmex, ui, clock};
};
