/*
 * Serves an emulated I2C bus device file: calls a program makes on it become transfers to a Ds2482
 * chip with one simulated net per channel. Start connects the callbacks and plugs the bus in. From
 * then on ioctls, reads and writes all end in WriteTo or ReadFrom, which hold mutex_, spend the
 * bus time and check that someone answers at the address. The address chosen with I2C_SLAVE is
 * kept per open file in addresses_. gone_ is tested before any call is served, so an unplugged bus
 * answers ENODEV.
 */
#include "I2cBed.h"

#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <umockdev.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

namespace emulator {
namespace {

// Nine clocks a byte with its acknowledge.
constexpr int kClocksPerByte = 9;

// Made once and shared by the nets of all channels, so that they run on one time line.
std::shared_ptr<tmex::net::BusClock> NetClock(const Options& options) {
  if (options.timing) return std::make_shared<tmex::net::RealClock>();
  return std::make_shared<tmex::net::VirtualClock>();
}

// A channel of a -800 other than the converter's: only the devices placed
// on it.
Options OtherChannel(const Options& options, int channel) {
  // The rest stays at its defaults, so faults set for the converter's channel are not repeated
  // here. deviceGone keeps the converter itself off this net.
  Options other;
  other.deviceGone = true;
  for (const auto& [on, rom] : options.bridge.elsewhere) {
    if (on == channel) other.also.push_back(rom);
  }
  return other;
}

// Follows the client's pointer stored at `offset` in `data` to the `length` bytes it points to.
// The result is a local copy; umockdev writes changes to it back to the client when the call is
// completed. Null when the pointer cannot be followed.
UMockdevIoctlData* Resolve(UMockdevIoctlData* data, std::size_t offset, std::size_t length) {
  GError* e = nullptr;
  UMockdevIoctlData* resolved = umockdev_ioctl_data_resolve(data, offset, length, &e);
  if (e != nullptr) g_error_free(e);
  return resolved;
}

}  // namespace

I2cBed::I2cBed(const Options& options) : options_(options) {
  const std::shared_ptr<tmex::net::BusClock> clock = NetClock(options);
  for (int channel = 0; channel < options.bridge.channels; ++channel) {
    nets_.push_back(std::make_unique<EmulatedNet>(
        channel == options.bridge.channel ? options : OtherChannel(options, channel), clock));
  }
  node_ = "/dev/i2c-" + std::to_string(options.bridge.bus);
  busName_ = "qm471 emulated I2C bus " + std::to_string(options.bridge.bus);
}

bool I2cBed::Start(std::string& error) {
  // Begin creates handler_, so it must precede the connects; these in turn precede Plug, which
  // makes the device file reachable.
  if (!Begin(error)) return false;
  ConverterNet().StartFaultClock();
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&I2cBed::OnIoctl), this);
  g_signal_connect(handler_, "handle-read", G_CALLBACK(&I2cBed::OnRead), this);
  g_signal_connect(handler_, "handle-write", G_CALLBACK(&I2cBed::OnWrite), this);
  g_signal_connect(handler_, "client-vanished", G_CALLBACK(&I2cBed::OnVanished), this);
  return Plug(error);
}

// The bus is added once; pulled, its device file is moved aside (umockdev
// cannot add a device file twice), and plugged again it is moved back and
// served anew.
bool I2cBed::Plug(std::string& error) {
  const std::string bus = std::to_string(options_.bridge.bus);
  sysPath_ = "/sys/devices/platform/qm471-i2c." + bus + "/i2c-" + bus + "/i2c-dev/i2c-" + bus;
  if (!added_) {
    // The record's path is relative to /sys, hence the substr(4): for bus 1 it starts
    // "/devices/platform/qm471-i2c.1/i2c-1". 89 is the Linux major number of i2c-dev, and the
    // minor is the bus number.
    const std::string record = "P: " + sysPath_.substr(4) + "\nN: i2c-" + bus + "\nE: DEVNAME=" + node_ +
                               "\nE: SUBSYSTEM=i2c-dev\nE: MAJOR=89\nE: MINOR=" + bus + "\nA: dev=89:" + bus + "\n";
    if (!AddServed(record, node_, error)) return false;
    added_ = true;
  } else {
    GError* e = nullptr;
    // The file must be back under its own name before the handler is attached to it. If the rename
    // fails the attach is not tried and `e` stays null, which is why it is checked before being
    // freed.
    if (std::rename((NodeInBed() + ".pulled").c_str(), NodeInBed().c_str()) != 0 ||
        !umockdev_testbed_attach_ioctl(bed_, node_.c_str(), handler_, &e)) {
      error = "cannot plug the mock " + node_ + " in again";
      if (e != nullptr) g_error_free(e);
      return false;
    }
  }
  umockdev_testbed_set_attribute(bed_, sysPath_.c_str(), "name", busName_.c_str());
  std::vector<std::shared_ptr<tmex::net::Net>> nets;
  // The nets outlive the chip: a replug gives a new Ds2482 with reset registers, but the same nets
  // with the devices on them.
  for (const auto& net : nets_) nets.push_back(net->SharedNet());
  {
    std::lock_guard lock(mutex_);
    // Swapped under the mutex, since a transfer uses chip_ while holding it.
    chip_ = std::make_unique<Ds2482>(std::move(nets));  // fresh from its power-on
  }
  // Cleared before the "add" event, so a program that opens the bus on hearing it is not met with
  // ENODEV.
  gone_ = false;
  umockdev_testbed_uevent(bed_, sysPath_.c_str(), "add");
  return true;
}

void I2cBed::Unplug() {
  // Set before the "remove" event, so that files still open already get ENODEV when programs hear
  // of it.
  gone_ = true;
  umockdev_testbed_uevent(bed_, sysPath_.c_str(), "remove");
  umockdev_testbed_detach_ioctl(bed_, node_.c_str(), nullptr);
  std::rename(NodeInBed().c_str(), (NodeInBed() + ".pulled").c_str());
}

void I2cBed::SetHeldByKernel(bool held, const std::string& driver) {
  namespace fs = std::filesystem;
  char name[16];
  // The kernel's name for an I2C client: bus 1 and address 0x18 give "1-0018".
  std::snprintf(name, sizeof name, "%d-%04x", options_.bridge.bus, options_.bridge.address);
  const fs::path sys = InBed("/sys/bus/i2c");
  std::error_code ignored;
  // Any earlier link goes first: creating a symlink over an existing one would fail, and with
  // `held` false its absence is the wanted result.
  fs::remove(sys / "devices" / name / "driver", ignored);
  if (held) {
    fs::create_directories(sys / "drivers" / driver, ignored);
    fs::create_directories(sys / "devices" / name, ignored);
    // The target is relative to the device's directory: two levels up from devices/1-0018 is
    // /sys/bus/i2c, then drivers/ and the name.
    fs::create_directory_symlink(fs::path("../../drivers") / driver, sys / "devices" / name / "driver", ignored);
  }
  // The link is only what programs can look up; this flag is what makes I2C_SLAVE answer EBUSY.
  held_ = held;
}

void I2cBed::SetStuckBusy(bool stuck) {
  std::lock_guard lock(mutex_);
  chip_->SetStuckBusy(stuck);
}

void I2cBed::PowerCycleBridge() {
  std::lock_guard lock(mutex_);
  chip_->PowerOn();
}

void I2cBed::AddOtherChip(uint8_t address) {
  std::lock_guard lock(mutex_);
  others_.insert(address);
}

std::chrono::nanoseconds I2cBed::BusTime() const {
  std::chrono::nanoseconds sum{0};
  // Channels are added up, so 2 ms on one and 3 ms on another give 5 ms.
  for (const auto& net : nets_) sum += net->BusTime();
  return sum;
}

void I2cBed::Spend(std::size_t bytes) {
  // Due faults are applied here, at the start of a transfer, so on an idle bus they wait for the
  // next one.
  ConverterNet().ScheduledFaults();
  busBytes_ += bytes;
  if (options_.timing) {
    // 1000 µs divided by the rate in kHz is one clock. Three bytes at 100 kHz take 1000 * 9 * 3 /
    // 100 = 270 µs. The callers hold mutex_ meanwhile, so other transfers wait as they would on a
    // real bus.
    std::this_thread::sleep_for(std::chrono::microseconds(1000) * kClocksPerByte * static_cast<long>(bytes) /
                                options_.bridge.kilohertz);
  }
}

bool I2cBed::Present(uint16_t address) const {
  // Silence hides only the bridge; the other chips go on answering.
  return (address == options_.bridge.address && !silent_) || others_.count(static_cast<uint8_t>(address)) != 0;
}

bool I2cBed::WriteTo(uint16_t address, std::span<const uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  // The extra byte is the address, which takes its time on the bus even if nobody acknowledges it.
  Spend(1 + bytes.size());
  if (options_.trace) {
    std::fprintf(stderr, "%02X write", address);
    for (uint8_t b : bytes) std::fprintf(stderr, " %02X", b);
    std::fprintf(stderr, "\n");
  }
  if (!Present(address)) return false;
  if (address != options_.bridge.address) return true;
  // One refused byte fails the transfer: a two-byte write of which the chip takes 1 gives false.
  // An empty write compares 0 with 0 and succeeds, even on a busy chip, so probing by address
  // alone finds it.
  return chip_->Write(bytes) == bytes.size();
}

bool I2cBed::ReadFrom(uint16_t address, std::span<uint8_t> bytes) {
  std::lock_guard lock(mutex_);
  Spend(1 + bytes.size());
  if (!Present(address)) return false;
  if (address != options_.bridge.address) {
    // Other chips only exist to occupy an address: they accept any write and read as zeros.
    std::fill(bytes.begin(), bytes.end(), 0);
    return true;
  }
  const std::vector<uint8_t> read = chip_->Read(bytes.size());
  std::copy(read.begin(), read.end(), bytes.begin());
  if (options_.trace) {
    std::fprintf(stderr, "%02X read ", address);
    for (uint8_t b : read) std::fprintf(stderr, " %02X", b);
    std::fprintf(stderr, "\n");
  }
  return true;
}

int I2cBed::OnIoctl(void*, UMockdevIoctlClient* client, void* self) {
  static_cast<I2cBed*>(self)->Ioctl(client);
  // TRUE tells umockdev that the call has been dealt with, so no default handling follows.
  return TRUE;
}

// read() and write() go to the address I2C_SLAVE set on that file.
int I2cBed::OnRead(void*, UMockdevIoctlClient* client, void* self) {
  static_cast<I2cBed*>(self)->ReadOrWrite(client, true);
  return TRUE;
}

int I2cBed::OnWrite(void*, UMockdevIoctlClient* client, void* self) {
  static_cast<I2cBed*>(self)->ReadOrWrite(client, false);
  return TRUE;
}

void I2cBed::ReadOrWrite(UMockdevIoctlClient* client, bool read) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  ++transfers_;
  // The span lies directly over the call's own buffer, so what ReadFrom stores there is what the
  // client's read() returns.
  const std::span<uint8_t> bytes{arg->data, static_cast<std::size_t>(arg->data_len)};
  if (gone_) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
  } else if (read ? ReadFrom(addresses_[client], bytes) : WriteTo(addresses_[client], bytes)) {
    // Success gives the full length, as read() and write() do. A file that never chose an address
    // has 0 here, from the map's default.
    umockdev_ioctl_client_complete(client, arg->data_len, 0);
  } else {
    umockdev_ioctl_client_complete(client, -1, ENXIO);
  }
}

void I2cBed::OnVanished(void*, UMockdevIoctlClient* client, void* self) {
  // Without this, a later client object at the same memory address would inherit the old file's
  // I2C address.
  static_cast<I2cBed*>(self)->addresses_.erase(client);
}

void I2cBed::Ioctl(UMockdevIoctlClient* client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  if (gone_) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return;
  }
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  // Each path through the switch completes the call once through this; a call left uncompleted
  // would keep the client waiting.
  auto done = [client](int result, int error) { umockdev_ioctl_client_complete(client, result, error); };
  switch (request) {
    case I2C_FUNCS: {
      // With smbusOnly_ plain I2C is not offered, and I2C_RDWR below is refused to match.
      const unsigned long functions = (smbusOnly_ ? 0 : I2C_FUNC_I2C) | I2C_FUNC_SMBUS_QUICK | I2C_FUNC_SMBUS_BYTE |
                                      I2C_FUNC_SMBUS_BYTE_DATA;
      std::memcpy(Resolve(arg, 0, sizeof functions)->data, &functions, sizeof functions);
      return done(0, 0);
    }
    case I2C_SLAVE:
    case I2C_SLAVE_FORCE: {
      unsigned long address = 0;
      // Here the argument is the address itself and not a pointer to it, so nothing is resolved.
      std::memcpy(&address, arg->data, sizeof address);
      // Seven-bit addresses only: 0x7F is the highest accepted.
      if (address > 0x7F) return done(-1, EINVAL);
      // Only the plain request respects a kernel driver's claim; I2C_SLAVE_FORCE gets past it, as
      // on a real bus.
      if (request == I2C_SLAVE && held_ && address == options_.bridge.address) return done(-1, EBUSY);
      addresses_[client] = static_cast<uint16_t>(address);
      return done(0, 0);
    }
    // Accepted so that programs setting them carry on; they change nothing here.
    case I2C_TIMEOUT: case I2C_RETRIES: case I2C_PEC: case I2C_TENBIT:
      return done(0, 0);
    case I2C_RDWR: {
      if (smbusOnly_) return done(-1, EOPNOTSUPP);
      ++transfers_;
      UMockdevIoctlData* data = Resolve(arg, 0, sizeof(i2c_rdwr_ioctl_data));
      const auto* rdwr = reinterpret_cast<const i2c_rdwr_ioctl_data*>(data->data);
      const uint32_t count = rdwr->nmsgs;
      // Checked before the list is fetched, as the count decides how much client memory is
      // resolved.
      if (count == 0 || count > I2C_RDWR_IOCTL_MAX_MSGS) return done(-1, EINVAL);
      UMockdevIoctlData* list = Resolve(data, offsetof(i2c_rdwr_ioctl_data, msgs), count * sizeof(i2c_msg));
      for (uint32_t i = 0; i < count; ++i) {
        const i2c_msg message = reinterpret_cast<const i2c_msg*>(list->data)[i];
        std::span<uint8_t> bytes;
        if (message.len > 0) {
          // Each message holds its own buffer pointer. On a 64-bit system, with 16-byte messages
          // and buf at offset 8, message 1's pointer is at 16 + 8 = 24.
          UMockdevIoctlData* buffer = Resolve(list, i * sizeof(i2c_msg) + offsetof(i2c_msg, buf), message.len);
          bytes = {buffer->data, message.len};
        }
        const bool acknowledged =
            (message.flags & I2C_M_RD) != 0 ? ReadFrom(message.addr, bytes) : WriteTo(message.addr, bytes);
        // The first refused message ends the call; those before it have already taken effect on
        // the chip.
        if (!acknowledged) return done(-1, ENXIO);
      }
      // The result is the number of messages, not of bytes.
      return done(static_cast<int>(count), 0);
    }
    case I2C_SMBUS: {
      ++transfers_;
      UMockdevIoctlData* data = Resolve(arg, 0, sizeof(i2c_smbus_ioctl_data));
      const auto* call = reinterpret_cast<const i2c_smbus_ioctl_data*>(data->data);
      const uint16_t address = addresses_[client];
      const bool read = call->read_write == I2C_SMBUS_READ;
      uint8_t command = call->command;
      bool acknowledged = false;
      if (call->size == I2C_SMBUS_QUICK) {
        // Just the address goes out, whichever direction was asked for.
        acknowledged = WriteTo(address, {});
      } else if (call->size == I2C_SMBUS_BYTE && !read) {
        // A single byte to send travels in the command field, so there is no data pointer to
        // follow.
        acknowledged = WriteTo(address, {&command, 1});
      } else if (call->size == I2C_SMBUS_BYTE || call->size == I2C_SMBUS_BYTE_DATA) {
        auto* value = reinterpret_cast<i2c_smbus_data*>(
            Resolve(data, offsetof(i2c_smbus_ioctl_data, data), sizeof(i2c_smbus_data))->data);
        if (call->size == I2C_SMBUS_BYTE) {
          // No command is sent first: the chip answers from the register its read pointer already
          // names.
          acknowledged = ReadFrom(address, {&value->byte, 1});
        } else if (!read) {
          const uint8_t both[] = {command, value->byte};
          acknowledged = WriteTo(address, both);
        } else {
          // The command goes out alone and the read follows only if it was acknowledged.
          acknowledged = WriteTo(address, {&command, 1}) && ReadFrom(address, {&value->byte, 1});
        }
      } else {
        return done(-1, EOPNOTSUPP);
      }
      return acknowledged ? done(0, 0) : done(-1, ENXIO);
    }
    default:
      return done(-1, ENOTTY);
  }
}

}  // namespace emulator
