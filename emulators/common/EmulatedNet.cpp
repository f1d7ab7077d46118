/*
 * Builds the net an emulator talks to and plays the faults of its main converter. The constructor
 * wraps the given clock so that bus time is counted on its way through, then attaches the devices
 * and applies their options. Afterwards the emulator's loop calls ScheduledFaults again and again,
 * which compares real time with the planned moments and uses the same locked functions that
 * outside callers have.
 */
#include "EmulatedNet.h"

#include <algorithm>

#include <mutex>

#include "Options.h"
#include "tmex/net/PlainSlave.h"

namespace emulator {
namespace {

using tmex::net::Nanos;

// Passes the net's time on to the clock that keeps it and sums what the
// wire was busy for: the bus time of the same operations at their speed.
class MeteredClock final : public tmex::net::BusClock {
 public:
  MeteredClock(std::shared_ptr<tmex::net::BusClock> inner, std::atomic<int64_t>& busy)
      : inner_(std::move(inner)), busy_(busy) {}
  Nanos Now() override { return inner_->Now(); }
  void Spend(Nanos duration) override {
    // Counted whether or not the inner clock really waits, so BusTime() gives the same sum with
    // the timing model and without.
    busy_ += duration.count();
    inner_->Spend(duration);
  }
  void Settle() override { inner_->Settle(); }
  Nanos Ahead() override { return inner_->Ahead(); }

 private:
  std::shared_ptr<tmex::net::BusClock> inner_;
  // A reference to EmulatedNet's busNanos_, which therefore has to be declared before net_:
  // members are built in that order and destroyed in reverse.
  std::atomic<int64_t>& busy_;
};

}  // namespace

EmulatedNet::EmulatedNet(const Options& options, std::shared_ptr<tmex::net::BusClock> clock)
    : net_(std::make_shared<tmex::net::Net>(std::make_shared<MeteredClock>(std::move(clock), busNanos_))),
      device_(std::make_shared<tmex::net::Ds2450>(options.id)),
      powerCycleAt_(options.powerCycleAt),
      away_(options.away) {
  if (options.inputs) {
    for (int ch = 0; ch < 4; ++ch) device_->SetInput(ch, (*options.inputs)[static_cast<std::size_t>(ch)]);
  }
  // attached_ starts out true, so the device must be on the net before SetDeviceGone(true) can
  // take it off.
  net_->Attach(device_);
  if (options.deviceGone) SetDeviceGone(true);
  if (options.corruptRead) device_->CorruptPageRead(*options.corruptRead);
  for (const tmex::Rom& rom : options.also) AddDevice(rom);
  // The shift is the number of chips made so far plus one, and a chip with fixed inputs uses up
  // its number as well: if the first has inputs and the second none, the second gets shift 2.
  for (const Options::Converter& converter : options.converters) {
    // Without inputs of its own, the demo's shifted: each tells itself apart.
    auto chip = std::make_shared<tmex::net::Ds2450>(
        converter.id, tmex::net::ShiftedDemoSignal(static_cast<int>(converters_.size()) + 1));
    if (converter.inputs) {
      for (int ch = 0; ch < 4; ++ch) chip->SetInput(ch, (*converter.inputs)[static_cast<std::size_t>(ch)]);
    }
    net_->Attach(chip);
    converters_.push_back(chip);
  }
  auto without = [&options](const tmex::Rom& rom) {
    return std::find(options.withoutOverdrive.begin(), options.withoutOverdrive.end(), rom) !=
           options.withoutOverdrive.end();
  };
  if (without(options.id)) device_->SetOverdriveCapable(false);
  // The loop above adds one chip per entry, so index i means the same converter in both lists.
  for (std::size_t i = 0; i < converters_.size(); ++i) {
    if (without(options.converters[i].id)) converters_[i]->SetOverdriveCapable(false);
  }
}

void EmulatedNet::SetDeviceGone(bool gone) {
  std::lock_guard lock(net_->Mutex());
  // Leaves the net but not memory: device_ still holds the chip with its inputs. Through attached_
  // a repeated call changes nothing.
  if (gone && attached_) net_->Detach(device_.get());
  if (!gone && !attached_) net_->Attach(device_);
  attached_ = !gone;
}

void EmulatedNet::PowerCycleDevice() {
  std::lock_guard lock(net_->Mutex());
  device_->PowerOn();
}

// Called without the net's lock, which the functions below take themselves. A fault happens at the
// first look after its time, not exactly on it, and its flag keeps it from happening again.
void EmulatedNet::ScheduledFaults() {
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
  if (powerCycleAt_ && !cycled_ && now >= *powerCycleAt_) {
    cycled_ = true;
    PowerCycleDevice();
  }
  if (away_ && !left_ && now >= away_->first) {
    left_ = true;
    SetDeviceGone(true);
  }
  // For "2,3" this is due from 5 s on. It is no else branch, so if the first look comes at 6 s the
  // device leaves and returns within one call.
  if (away_ && left_ && !returned_ && now >= away_->first + away_->second) {
    returned_ = true;
    // Reset before it is attached again: the lock is released between the two calls, and in the
    // other order the bus could meet the device in its old state.
    PowerCycleDevice();  // it lost its power while it was away
    SetDeviceGone(false);
  }
}

void EmulatedNet::AddDevice(const tmex::Rom& rom) {
  std::lock_guard lock(net_->Mutex());
  // The first ROM byte is the family code. The new device is held by the net alone and does not
  // show up in Converters().
  if (rom[0] == tmex::net::Ds2450::kFamily) net_->Attach(std::make_shared<tmex::net::Ds2450>(rom));
  else net_->Attach(std::make_shared<tmex::net::PlainSlave>(rom));
}

}  // namespace emulator
