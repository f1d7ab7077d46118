#pragma once
// A driver whose port is an adapter emulator on a pseudo-terminal.

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

#include "ds9097e-emulator/PassiveEmulator.h"
#include "ds9097u-emulator/Ds2480Emulator.h"
#include "../support/NameDevice.h"
#include "tmex/Driver.h"
#include "tmex/ResultCodes.h"

enum class AdapterKind { kDs9097U, kDs9097E };

inline std::string AdapterName(AdapterKind kind) {
  return kind == AdapterKind::kDs9097U ? "DS9097U" : "DS9097E";
}
// So that a test's listed name reads "GetParam() = DS9097U".
inline void PrintTo(AdapterKind kind, std::ostream* os) { *os << AdapterName(kind); }

class AdapterFixture : public ::testing::Test {
 protected:
  static constexpr int16_t kPort = 2;
  static constexpr const char* kChipId = "0D00000007A35120";

  int16_t Type() const { return kind == AdapterKind::kDs9097U ? tmex::kTypeDs9097U : tmex::kTypeDs9097E; }

  // A fresh emulator on the port (replacing one that ran before).
  void StartEmulator(int lineLimit = 0) {
    if (kind == AdapterKind::kDs9097U) {
      emu = std::make_unique<emulator::Ds2480Emulator>(options, lineLimit);
    } else {
      emu = std::make_unique<emulator::PassiveEmulator>(options);
    }
    std::string error;
    ASSERT_TRUE(emu->Start(error)) << error;
    driver.SetPortDevice(kPort, emu->Path());
  }

  int32_t OpenSession() {
    const int32_t h = driver.TMExtendedStartSession(kPort, Type(), 0);
    EXPECT_GE(h, 1);
    return h;
  }

  int16_t Name(int32_t h, const char* id) { return NameDevice(driver, h, buffer, id); }

  AdapterKind kind = AdapterKind::kDs9097U;
  emulator::Options options;
  std::unique_ptr<emulator::PtyEmulator> emu;
  tmex::Driver driver;
  std::array<uint8_t, 15362> buffer{};
};
