#include "tmex/adapters/ds2482/Ds2482Master.h"

#include <fcntl.h>
#include <linux/i2c-dev.h>
#include <linux/i2c.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "tmex/ResultCodes.h"
#include "tmex/adapters/ds2482/Ds2482Protocol.h"

namespace tmex {
namespace {

using namespace ds2482;
using std::chrono::microseconds;
using Steady = std::chrono::steady_clock;

// The chip's own 1-Wire times at regular speed, at the slow end of its
// oscillator's tolerance: a reset (low and high time) and one time slot.
constexpr microseconds kResetTime{1260}, kSlotTime{80};
// The same at overdrive.
constexpr microseconds kOverdriveResetTime{150}, kOverdriveSlotTime{13};
// Beyond it: the host and the I2C bus between the polls. A bridge still
// busy after this is hung.
constexpr microseconds kMargin{2000};

// Whether the kernel driver holding `address` on the bus of `device`
// (/dev/i2c-N) is its ds2482 w1 master, from sysfs; true when it cannot be
// told, the likelier case at these addresses.
bool HeldByDs2482Driver(const std::string& device, unsigned address) {
  const std::size_t dash = device.rfind('-');
  if (dash == std::string::npos) return true;
  char link[96];
  std::snprintf(link, sizeof link, "/sys/bus/i2c/devices/%s-%04x/driver", device.substr(dash + 1).c_str(), address);
  std::error_code error;
  const std::filesystem::path driver = std::filesystem::read_symlink(link, error);
  return error || driver.filename() == "ds2482";
}

}  // namespace

Ds2482Master::~Ds2482Master() { Drop(); }

void Ds2482Master::Drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ready_ = false;
}

int Ds2482Master::Transfer(std::span<const uint8_t> out, std::span<uint8_t> in) {
  if (smbusOnly_) return SmbusTransfer(out, in);
  std::array<i2c_msg, 2> messages{};
  uint32_t count = 0;
  if (!out.empty()) {
    messages[count++] = {address_, 0, static_cast<uint16_t>(out.size()), const_cast<uint8_t*>(out.data())};
  }
  if (!in.empty()) messages[count++] = {address_, I2C_M_RD, static_cast<uint16_t>(in.size()), in.data()};
  i2c_rdwr_ioctl_data transfer{messages.data(), count};
  ++traffic_.roundTrips;
  traffic_.bytesOut += out.size();
  const int result = ::ioctl(fd_, I2C_RDWR, &transfer);
  const int error = result < 0 ? errno : 0;
  if (error == 0) traffic_.bytesIn += in.size();
  Waits().Breathe();
  return error;
}

// The same over a bus that only speaks SMBus (a PC's, a CP2112): the
// command alone, or with its parameter, is a write byte (data); the read
// that follows is a read byte, both at the address the detection's I2C_SLAVE
// left set (the address being probed, then the bridge's). The chip keeps
// its read pointer between the two.
int Ds2482Master::SmbusTransfer(std::span<const uint8_t> out, std::span<uint8_t> in) {
  auto call = [this](uint8_t readWrite, uint8_t command, uint32_t size, i2c_smbus_data* data) {
    i2c_smbus_ioctl_data request{readWrite, command, size, data};
    ++traffic_.roundTrips;
    const int error = ::ioctl(fd_, I2C_SMBUS, &request) < 0 ? errno : 0;
    Waits().Breathe();
    return error;
  };
  if (!out.empty()) {
    i2c_smbus_data data{};
    if (out.size() > 1) data.byte = out[1];
    const int error = call(I2C_SMBUS_WRITE, out[0], out.size() > 1 ? I2C_SMBUS_BYTE_DATA : I2C_SMBUS_BYTE, &data);
    if (error != 0) return error;
    traffic_.bytesOut += out.size();
  }
  for (uint8_t& byte : in) {
    i2c_smbus_data data{};
    if (const int error = call(I2C_SMBUS_READ, 0, I2C_SMBUS_BYTE, &data); error != 0) return error;
    byte = data.byte;
    ++traffic_.bytesIn;
  }
  return 0;
}

// A bridge that does not acknowledge (ENXIO, or EREMOTEIO and EIO on some
// bus drivers) or a bus that times out has stopped answering; a bus that
// left (a USB-I2C adapter pulled) is gone.
int16_t Ds2482Master::FromErrno(int error) {
  return Fail(error == ENODEV ? kErrPortLost : kErrAdapterTimeout);
}

// A device reset, its status read back, then the configuration written and
// read back: active pull-up on, regular speed, no strong pull-up (the
// read-back gives the lower nibble).
int16_t Ds2482Master::TryAddress(uint8_t address) {
  address_ = address;
  overdrive_ = false;
  auto missing = [](int error) { return error == ENODEV ? kErrPortLost : kNoAdapter; };
  uint8_t status = 0, readBack = 0;
  const uint8_t reset[] = {kDeviceReset};
  if (const int e = Transfer(reset, {}); e != 0) return missing(e);
  if (const int e = Transfer({}, {&status, 1}); e != 0) return missing(e);
  // Fresh from its reset: RST set, nothing else but the line's level.
  if ((status & ~kLineLevel) != kDeviceWasReset) return kNoAdapter;
  const uint8_t config[] = {kWriteConfig, ConfigByte(kActivePullUp)};
  if (const int e = Transfer(config, {&readBack, 1}); e != 0) return missing(e);
  return readBack == kActivePullUp ? kOk : kNoAdapter;
}

// 1WS in the configuration, with the active pull-up as TryAddress set it;
// the read-back shows that the chip took it.
int16_t Ds2482Master::SetSpeed(net::Speed speed) {
  const bool fast = speed == net::Speed::kOverdrive;
  const uint8_t bits = static_cast<uint8_t>(kActivePullUp | (fast ? kOverdriveSpeed : 0));
  uint8_t readBack = 0;
  const uint8_t config[] = {kWriteConfig, ConfigByte(bits)};
  if (const int e = Transfer(config, {&readBack, 1}); e != 0) return FromErrno(e);
  if (readBack != bits) return Fail(kErrAdapterGarbled);
  overdrive_ = fast;
  return kOk;
}

microseconds Ds2482Master::ResetTime() const { return overdrive_ ? kOverdriveResetTime : kResetTime; }
microseconds Ds2482Master::SlotTime() const { return overdrive_ ? kOverdriveSlotTime : kSlotTime; }

// A -800 takes a channel select, a -100 refuses it.
int16_t Ds2482Master::FindChannels() {
  uint8_t readBack = 0;
  const uint8_t select[] = {kChannelSelect, kChannelCodes[0]};
  const int e = Transfer(select, {&readBack, 1});
  if (e == ENODEV) return FromErrno(e);
  channels_ = e == 0 && readBack == kChannelReadBack[0] ? kChannels800 : 1;
  if (channels_ == 1) {
    channel_ = 0;
    return kOk;
  }
  if (known_) return SelectChannel(channel_);  // where the converter was before
  // Not known yet: the first channel where devices answer a reset.
  for (int channel = 0; channel < channels_; ++channel) {
    if (const int16_t r = SelectChannel(channel); r != kOk) return r;
    const int16_t reset = Reset();
    if (reset < 0) return reset;
    if (reset == kPresence || reset == kAlarmingPresence) return kOk;
  }
  return SelectChannel(0);
}

int16_t Ds2482Master::Ready() {
  if (ready_) return kOk;
  Drop();
  fd_ = ::open(device_.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) {
    switch (errno) {
      case ENOENT: case ENXIO: case ENODEV: return Fail(kErrPortMissing);
      case EACCES: return Fail(kErrPortPermission);
      case EPERM: return Fail(kErrPortDenied);  // a device policy, not the file's mode
      default: return Fail(kErrPortOpen);
    }
  }
  unsigned long functions = 0;
  if (::ioctl(fd_, I2C_FUNCS, &functions) != 0) return Fail(errno == ENODEV ? kErrPortLost : kErrPortOpen);
  // Plain I2C where the bus has it, else its SMBus byte calls.
  constexpr unsigned long kSmbusBytes = I2C_FUNC_SMBUS_BYTE | I2C_FUNC_SMBUS_WRITE_BYTE_DATA;
  smbusOnly_ = (functions & I2C_FUNC_I2C) == 0;
  if (smbusOnly_ && (functions & kSmbusBytes) != kSmbusBytes) return Fail(kErrPortOpen);
  bool held = false;
  for (unsigned address = kFirstAddress; address <= kLastAddress; ++address) {
    // Only to learn whether a kernel driver holds the address (EBUSY): the
    // transfers name their address themselves. Never forced.
    if (::ioctl(fd_, I2C_SLAVE, address) != 0) {
      if (errno == ENODEV) return Fail(kErrPortLost);
      held = held || (errno == EBUSY && HeldByDs2482Driver(device_, address));
      continue;
    }
    const int16_t probed = TryAddress(static_cast<uint8_t>(address));
    if (probed == kErrPortLost) return Fail(kErrPortLost);
    if (probed != kOk) continue;
    if (const int16_t channels = FindChannels(); channels != kOk) return channels;
    ready_ = true;
    return kOk;
  }
  return Fail(held ? kErrPortBusy : kNoAdapter);
}

int16_t Ds2482Master::SelectChannel(int channel) {
  const auto index = static_cast<std::size_t>(channel);
  uint8_t readBack = 0;
  const uint8_t select[] = {kChannelSelect, kChannelCodes[index]};
  if (const int e = Transfer(select, {&readBack, 1}); e != 0) return FromErrno(e);
  if (readBack != kChannelReadBack[index]) return Fail(kErrAdapterGarbled);
  channel_ = channel;
  return kOk;
}

// The command with its first status read in one transfer; while the
// 1-Wire is busy, a pause for the rest of its time, then polls. A poll
// begun after the deadline that still finds it busy: the bridge is hung.
int16_t Ds2482Master::OneWire(std::span<const uint8_t> command, microseconds worst, uint8_t& status) {
  const auto started = Steady::now();
  const auto deadline = started + worst + kMargin;
  uint8_t s = 0;
  if (const int e = Transfer(command, {&s, 1}); e != 0) return FromErrno(e);
  if ((s & kBusy) != 0) {
    const auto rest = started + worst - Steady::now();
    if (rest > microseconds{0}) Waits().Sleep(rest);
  }
  while ((s & kBusy) != 0) {
    const auto polled = Steady::now();
    if (const int e = Transfer({}, {&s, 1}); e != 0) return FromErrno(e);
    if ((s & kBusy) != 0 && polled > deadline) return Fail(kErrAdapterTimeout);
  }
  // RST: the chip has reset itself (a brown-out) and lost its set-up.
  if ((s & kDeviceWasReset) != 0) return Fail(kErrAdapterGarbled);
  status = s;
  return kOk;
}

int16_t Ds2482Master::Reset() {
  uint8_t status = 0;
  const uint8_t command[] = {kOneWireReset};
  if (const int16_t r = OneWire(command, ResetTime(), status); r != kOk) return r;
  if ((status & kShort) != 0) return kShortCircuit;
  return (status & kPresencePulse) != 0 ? kPresence : kNoPresence;
}

int16_t Ds2482Master::TouchBit(bool bit) {
  uint8_t status = 0;
  const uint8_t command[] = {kSingleBit, static_cast<uint8_t>(bit ? 0x80 : 0x00)};
  if (const int16_t r = OneWire(command, SlotTime(), status); r != kOk) return r;
  return (status & kSingleBitResult) != 0 ? 1 : 0;
}

// All ones is a read: the chip's read byte, fetched from its data register.
// Any other byte is written; the slots that write 0 read 0 and no device
// drives the line while it is written to, so it reads back as sent.
int16_t Ds2482Master::TouchByte(uint8_t byte) {
  uint8_t status = 0;
  if (byte != 0xFF) {
    const uint8_t command[] = {kWriteByte, byte};
    const int16_t r = OneWire(command, 8 * SlotTime(), status);
    return r == kOk ? static_cast<int16_t>(byte) : r;
  }
  const uint8_t command[] = {kReadByte};
  if (const int16_t r = OneWire(command, 8 * SlotTime(), status); r != kOk) return r;
  uint8_t read = 0;
  const uint8_t pointer[] = {kSetReadPointer, kDataRegister};
  if (const int e = Transfer(pointer, {&read, 1}); e != 0) return FromErrno(e);
  return read;
}

// The chip's triplet: the two bits read (SBR, TSB) and the direction it
// wrote (DIR).
int16_t Ds2482Master::TouchTriplet(bool direction, Triplet& step) {
  const uint8_t command[] = {kTriplet, static_cast<uint8_t>(direction ? 0x80 : 0x00)};
  uint8_t status = 0;
  if (const int16_t r = OneWire(command, 3 * SlotTime(), status); r != kOk) return r;
  step.first = (status & kSingleBitResult) != 0;
  step.second = (status & kTripletSecondBit) != 0;
  step.taken = (status & kBranchDirection) != 0;
  return kOk;
}

// On a -800 the channel in use first, then the others in turn; the channel
// where the ID answered is kept, otherwise the first one again.
int16_t Ds2482Master::StrongAccess(const Rom& target) {
  const int16_t here = Master::StrongAccess(target);
  known_ = known_ || here == 1;
  if (here != 0 || channels_ == 1) return here;
  const int first = channel_;
  for (int step = 1; step < channels_; ++step) {
    if (const int16_t r = SelectChannel((first + step) % channels_); r != kOk) return r;
    if (const int16_t found = Master::StrongAccess(target); found != 0) {
      known_ = found == 1;
      return found;
    }
  }
  const int16_t back = SelectChannel(first);
  return back == kOk ? int16_t{0} : back;
}

int16_t Ds2482Master::SearchChannels(std::vector<Rom>& found, std::vector<int>& channels) {
  found.clear();
  channels.clear();
  if (channels_ == 1) return SearchAll(found);
  const int first = channel_;
  bool shorted = false;
  for (int channel = 0; channel < channels_; ++channel) {
    if (const int16_t r = SelectChannel(channel); r != kOk) return r;
    std::vector<Rom> here;
    const int16_t r = SearchAll(here);
    if (r < 0) return r;
    shorted = shorted || r == kShortCircuit;
    found.insert(found.end(), here.begin(), here.end());
    channels.insert(channels.end(), here.size(), channel);
  }
  if (const int16_t r = SelectChannel(first); r != kOk) return r;
  if (!found.empty()) return kOk;
  return shorted ? kShortCircuit : kNoPresence;
}

}  // namespace tmex
