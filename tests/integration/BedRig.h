#pragma once
// An emulator on a umockdev test bed (the DS9490's, the DS2482's) as the
// adapter rig: made unplugged; plugged in, the adapter and the converter
// are fresh from their power-on.

#include <optional>
#include <string>

#include "FaultRecovery.h"

template <typename Bed>
class BedRig final : public AdapterRig {
 public:
  BedRig(const emulator::Options& options, int16_t port, int16_t type, std::optional<int> channel = std::nullopt)
      : bed_(options), port_(port), type_(type), channel_(channel) {
    std::string error;
    if (!bed_.Start(error)) ADD_FAILURE() << error;
    bed_.Unplug();
  }

  int16_t Port() const override { return port_; }
  int16_t Type() const override { return type_; }
  void Plug() override {
    bed_.PowerCycleDevice();  // the net had no power while the adapter was out
    std::string error;
    ASSERT_TRUE(bed_.Plug(error)) << error;
  }
  void Unplug() override { bed_.Unplug(); }
  void PowerCycleDevice() override { bed_.PowerCycleDevice(); }
  void SetDeviceGone(bool gone) override { bed_.SetDeviceGone(gone); }
  tmex::net::Ds2450& Device() override { return bed_.Device(); }
  std::vector<std::shared_ptr<tmex::net::Ds2450>> Converters() override { return bed_.Converters(); }
  tmex::net::Net& Net() override { return bed_.Net(); }
  void SetSilent(bool silent) override { bed_.SetSilent(silent); }
  std::optional<int> ConverterChannel() const override { return channel_; }

 private:
  Bed bed_;
  int16_t port_, type_;
  std::optional<int> channel_;
};
