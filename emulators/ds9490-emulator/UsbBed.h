#pragma once
// A DS9490 on a umockdev test bed: a mock USB device in the test bed's sysfs
// and /dev/bus/usb, whose usbdevfs ioctls are answered here by the DS2490
// model, so that the real libusb runs unchanged against it.

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Ds2490.h"
#include "common/EmulatedNet.h"
#include "common/TestBed.h"
#include "common/Options.h"
#include "tmex/net/Ds2450.h"

typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace emulator {

class UsbBed final : public TestBed {
 public:
  explicit UsbBed(const Options& options);

  // Makes the test bed and plugs the adapter in.
  bool Start(std::string& error);
  // The adapter leaves the bus (its open handles fail with ENODEV), and
  // comes back as a new device.
  void Unplug();
  bool Plug(std::string& error);
  // Transfers are taken but never finished: libusb's timeouts must end them.
  void SetSilent(bool silent) { silent_ = silent; }
  // A byte in the adapter's receive endpoint that no command put there.
  void AddStrayByte(uint8_t byte);
  // Another adapter on the bus (before or after this one in bus order).
  bool AddOtherUsbDevice(std::string& error);

  tmex::net::Net& Net() { return net_.Net(); }
  tmex::net::Ds2450& Device() { return net_.Device(); }
  const std::vector<std::shared_ptr<tmex::net::Ds2450>>& Converters() const { return net_.Converters(); }
  void SetDeviceGone(bool gone) { net_.SetDeviceGone(gone); }
  void PowerCycleDevice() { net_.PowerCycleDevice(); }
  // Where the adapter's device file lies inside the test bed.
  std::string NodeInBed() const { return InBed(node_); }
  // USB transfers answered so far, and the 1-Wire bus time spent.
  uint64_t Transfers() const { return transfers_; }
  std::chrono::nanoseconds BusTime() const { return net_.BusTime(); }

  struct Urb;

 private:
  static int OnIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, void* self);
  bool Handle(UMockdevIoctlClient* client);
  void Submit(UMockdevIoctlClient* client);
  // Both reaps answer at once, EAGAIN while nothing is done: libusb polls
  // its file before it reaps.
  void Reap(UMockdevIoctlClient* client);
  void Discard(UMockdevIoctlClient* client);

  Options options_;
  EmulatedNet net_;
  std::unique_ptr<Ds2490> chip_;  // made anew at each plug
  std::string sysPath_, node_;
  int devnum_ = 2;
  std::atomic<bool> silent_{false};
  std::atomic<bool> gone_{false};
  std::atomic<uint64_t> transfers_{0};
  std::atomic<int> stray_{-1};  // a byte for EP3, until the next transfer
  std::mutex mutex_;
  std::deque<std::shared_ptr<Urb>> done_, held_;
};

}  // namespace emulator
