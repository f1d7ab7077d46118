#pragma once
// A DS9490 on a umockdev test bed: a mock USB device in the test bed's sysfs
// and /dev/bus/usb, whose usbdevfs ioctls are answered here by the DS2490
// model, so that the real libusb runs unchanged against it, in this process
// or in a child started from it. The process must run with umockdev's
// preload library (umockdev-wrapper).

#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Ds2490.h"
#include "common/EmulatedNet.h"
#include "common/PtyEmulator.h"  // Options
#include "tmex/net/Ds2450.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace emulator {

class UsbBed {
 public:
  explicit UsbBed(const Options& options);
  ~UsbBed();
  UsbBed(const UsbBed&) = delete;
  UsbBed& operator=(const UsbBed&) = delete;

  // The process runs with umockdev's preload library, which the test bed
  // needs.
  static bool Preloaded();
  // Starts this program again under the preload library unless it runs
  // under it already; returns only then (true) or when the restart failed.
  static bool EnsurePreloaded(char** argv);
  // Makes the test bed and plugs the adapter in.
  bool Start(std::string& error);
  // The adapter leaves the bus (its open handles fail with ENODEV), and
  // comes back as a new device.
  void Unplug();
  bool Plug(std::string& error);
  // Transfers are taken but never finished: libusb's timeouts must end them.
  void SetSilent(bool silent) { silent_ = silent; }
  // Another adapter on the bus (before or after this one in bus order).
  bool AddOtherUsbDevice(std::string& error);

  tmex::net::Net& Net() { return net_.Net(); }
  tmex::net::Ds2450& Device() { return net_.Device(); }
  void SetDeviceGone(bool gone) { net_.SetDeviceGone(gone); }
  // USB transfers answered so far, and the 1-Wire bus time spent.
  uint64_t Transfers() const { return transfers_; }
  std::chrono::nanoseconds BusTime() const { return net_.BusTime(); }

  struct Urb;

 private:
  static int OnIoctl(UMockdevIoctlBase* base, UMockdevIoctlClient* client, void* self);
  bool Handle(UMockdevIoctlClient* client);
  void Submit(UMockdevIoctlClient* client);
  void Reap(UMockdevIoctlClient* client, bool wait);
  void Discard(UMockdevIoctlClient* client);

  Options options_;
  EmulatedNet net_;
  std::unique_ptr<Ds2490> chip_;  // made anew at each plug
  UMockdevTestbed* bed_ = nullptr;
  UMockdevIoctlBase* handler_ = nullptr;
  std::string sysPath_, node_;
  int devnum_ = 2;
  std::atomic<bool> silent_{false};
  std::atomic<bool> gone_{false};
  std::atomic<uint64_t> transfers_{0};
  std::mutex mutex_;
  std::deque<std::shared_ptr<Urb>> done_, held_;
};

}  // namespace emulator
