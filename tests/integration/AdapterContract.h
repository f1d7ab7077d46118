#pragma once
// What every adapter type gives the driver alike, on the adapter rig of the
// fault scenarios: resets with and without a device and shorted, a hung
// adapter's codes and its recovery, and an unplug's codes at once with a
// replug working without a restart. The
// adapters' test files instantiate it with their rigs.

#include <chrono>
#include <mutex>

#include "FaultRecovery.h"
#include "tmex/ResultCodes.h"

namespace fault_recovery {

class AdapterContract : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    rig_ = MakeRig(GetParam(), options_, driver_);
    rig_->Plug();
  }
  int32_t Session() {
    const int32_t h = driver_.TMExtendedStartSession(rig_->Port(), rig_->Type(), 0);
    EXPECT_GE(h, 1);
    return h;
  }
  void SetShorted(bool shorted) {
    std::lock_guard lock(rig_->Net().Mutex());
    rig_->Net().SetShorted(shorted);
  }

  emulator::Options options_;
  std::unique_ptr<AdapterRig> rig_;  // outlives the driver, which talks to it as it closes
  tmex::Driver driver_;
};

TEST_P(AdapterContract, ResetsWithAndWithoutADeviceAndShorted) {
  const int32_t h = Session();
  ASSERT_EQ(driver_.TMSetup(h), 1);
  EXPECT_EQ(driver_.TMTouchReset(h), tmex::kPresence);
  rig_->SetDeviceGone(true);
  EXPECT_EQ(driver_.TMTouchReset(h), tmex::kNoPresence);
  rig_->SetDeviceGone(false);
  SetShorted(true);
  EXPECT_EQ(driver_.TMTouchReset(h), tmex::kShortCircuit);
  SetShorted(false);
  EXPECT_EQ(driver_.TMTouchReset(h), tmex::kPresence);
}

TEST_P(AdapterContract, UnplugGivesCodesAtOnceAndReplugWorksWithoutARestart) {
  int32_t h = Session();
  ASSERT_EQ(driver_.TMSetup(h), 1);
  rig_->Unplug();
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(driver_.TMTouchReset(h), tmex::kErrPortLost);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));  // not after a timeout
  h = Session();
  EXPECT_EQ(driver_.TMSetup(h), tmex::kErrPortMissing);
  rig_->Plug();
  h = Session();
  EXPECT_EQ(driver_.TMSetup(h), 1);
  EXPECT_EQ(driver_.TMTouchReset(h), tmex::kPresence);
}

// A hung adapter: the timeout's code, bounded; then at once, as the adapter
// is dropped; and the next session finds it again once it answers.
TEST_P(AdapterContract, SilentAdapterTimesOutAndTheNextSessionRecovers) {
  int32_t h = Session();
  ASSERT_EQ(driver_.TMSetup(h), 1);
  rig_->SetSilent(true);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(driver_.TMTouchReset(h), tmex::kErrAdapterTimeout);
  EXPECT_EQ(driver_.TMTouchByte(h, 0xFF), tmex::kErrAdapterTimeout);  // at once: dropped
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));  // bounded, no hang
  rig_->SetSilent(false);
  driver_.TMEndSession(h);
  h = Session();
  EXPECT_EQ(driver_.TMSetup(h), 1);
  EXPECT_EQ(driver_.TMTouchReset(h), tmex::kPresence);
}

}  // namespace fault_recovery
