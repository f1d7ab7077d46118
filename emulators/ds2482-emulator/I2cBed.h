#pragma once
// A DS2482 on a umockdev test bed: /dev/i2c-<bus> in the test bed's sysfs
// and /dev, whose i2c-dev calls are answered here by the DS2482 model:
// I2C_SLAVE, I2C_RDWR, the SMBus ioctls that other programs use, read() and
// write(). The real i2c-dev callers run unchanged against it.

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "Ds2482.h"
#include "common/EmulatedNet.h"
#include "common/Options.h"
#include "common/TestBed.h"
#include "tmex/net/Ds2450.h"

typedef struct _UMockdevIoctlClient UMockdevIoctlClient;

namespace emulator {

class I2cBed final : public TestBed {
 public:
  explicit I2cBed(const Options& options);

  // Makes the test bed with the bus and the bridge on it.
  bool Start(std::string& error);
  // The bus leaves (a USB-I2C adapter pulled: open files fail with ENODEV,
  // the device file goes), and comes back with a bridge fresh from its
  // power-on.
  void Unplug();
  bool Plug(std::string& error);
  // The bridge acknowledges nothing (its board off the bus).
  void SetSilent(bool silent) { silent_ = silent; }
  // The bridge's 1-Wire stays busy for good.
  void SetStuckBusy(bool stuck);
  // The bridge browns out: back at once, its set-up gone.
  void PowerCycleBridge();
  // A kernel driver holds the bridge's address: I2C_SLAVE gives EBUSY, and
  // sysfs names the driver (the ds2482 w1 master, or another chip's).
  void SetHeldByKernel(bool held, const std::string& driver = "ds2482");
  // The bus offers only the SMBus byte calls, not plain I2C (I2C_RDWR), as a
  // PC's SMBus or a CP2112 does.
  void SetSmbusOnly(bool only) { smbusOnly_ = only; }
  // The bus's name in sysfs, from the next plug on.
  void SetBusName(std::string name) { busName_ = std::move(name); }
  // Another I2C chip, not a DS2482, that acknowledges everything at
  // `address` and reads as zeros.
  void AddOtherChip(uint8_t address);

  tmex::net::Net& Net() { return ConverterNet().Net(); }
  tmex::net::Ds2450& Device() { return ConverterNet().Device(); }
  const std::vector<std::shared_ptr<tmex::net::Ds2450>>& Converters() { return ConverterNet().Converters(); }
  void SetDeviceGone(bool gone) { ConverterNet().SetDeviceGone(gone); }
  void PowerCycleDevice() { ConverterNet().PowerCycleDevice(); }
  std::string NodeInBed() const { return InBed(node_); }
  // I2C transfers answered (one I2C_RDWR, SMBus call, read or write each),
  // the bytes on the bus (addresses too), and the 1-Wire time of every
  // channel.
  uint64_t Transfers() const { return transfers_; }
  uint64_t BusBytes() const { return busBytes_; }
  std::chrono::nanoseconds BusTime() const;

 private:
  EmulatedNet& ConverterNet() { return *nets_[static_cast<std::size_t>(options_.bridge.channel)]; }
  static int OnIoctl(void* base, UMockdevIoctlClient* client, void* self);
  static int OnRead(void* base, UMockdevIoctlClient* client, void* self);
  static int OnWrite(void* base, UMockdevIoctlClient* client, void* self);
  static void OnVanished(void* base, UMockdevIoctlClient* client, void* self);
  void Ioctl(UMockdevIoctlClient* client);
  void ReadOrWrite(UMockdevIoctlClient* client, bool read);
  // One message to `address`: false for a NACK (errno ENXIO).
  bool WriteTo(uint16_t address, std::span<const uint8_t> bytes);
  bool ReadFrom(uint16_t address, std::span<uint8_t> bytes);
  bool Present(uint16_t address) const;
  // The bus time of a transfer's bytes at the bridge's clock, with the
  // timing model.
  void Spend(std::size_t bytes);

  Options options_;
  std::vector<std::unique_ptr<EmulatedNet>> nets_;  // one per channel
  std::unique_ptr<Ds2482> chip_;                    // made anew at each plug
  std::string node_, sysPath_, busName_;
  std::set<uint8_t> others_;
  std::map<UMockdevIoctlClient*, uint16_t> addresses_;  // each open file's I2C_SLAVE
  bool added_ = false;
  std::atomic<bool> silent_{false}, gone_{false}, held_{false}, smbusOnly_{false};
  std::atomic<uint64_t> transfers_{0}, busBytes_{0};
  std::mutex mutex_;
};

}  // namespace emulator
