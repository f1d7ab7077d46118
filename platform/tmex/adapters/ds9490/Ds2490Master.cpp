#include "tmex/adapters/ds9490/Ds2490Master.h"

#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <array>
#include <memory>

#include "tmex/ResultCodes.h"
#include "tmex/adapters/ds9490/Ds2490Protocol.h"

namespace tmex {
namespace {

using namespace ds2490;

// Long lines: regular-speed slots with the flexible timing the chip applies
// only at its "flexible" speed: slew rate 1.37 V/us, write-1 low time
// 10 us, sample offset and write-0 recovery 8 us (as for the DS2480B).
constexpr uint16_t kFlexibleSpeed = 1, kSlew137 = 3, kWrite1Low10us = 2, kSampleOffset8us = 5;
constexpr uint16_t kOverdriveSpeed = 2;

constexpr unsigned kTimeoutMs = 100;  // a transfer takes about 1 ms
constexpr int kIdlePolls = 20;

void LIBUSB_CALL Finished(libusb_transfer* transfer) { *static_cast<int*>(transfer->user_data) = 1; }

// A finished transfer's status as the synchronous calls would give it.
int FromStatus(libusb_transfer_status status) {
  switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return 0;
    case LIBUSB_TRANSFER_TIMED_OUT: return LIBUSB_ERROR_TIMEOUT;
    case LIBUSB_TRANSFER_STALL: return LIBUSB_ERROR_PIPE;
    case LIBUSB_TRANSFER_NO_DEVICE: return LIBUSB_ERROR_NO_DEVICE;
    case LIBUSB_TRANSFER_OVERFLOW: return LIBUSB_ERROR_OVERFLOW;
    default: return LIBUSB_ERROR_IO;
  }
}

struct FreeTransfer {
  void operator()(libusb_transfer* t) const { libusb_free_transfer(t); }
};
using TransferPtr = std::unique_ptr<libusb_transfer, FreeTransfer>;

}  // namespace

// In flight, libusb's events are handled in short slices with the program's
// pump between them, so that the window never waits on the adapter.
int Ds2490Master::Run(libusb_transfer* transfer, int& actual) {
  int finished = 0;
  transfer->callback = Finished;
  transfer->user_data = &finished;
  transfer->timeout = kTimeoutMs;
  if (const int r = libusb_submit_transfer(transfer); r != 0) return r;
  while (finished == 0) {
    timeval slice{0, 1000};
    const int r = libusb_handle_events_timeout_completed(context_, &slice, &finished);
    if (r != 0 && r != LIBUSB_ERROR_INTERRUPTED && finished == 0) {
      libusb_cancel_transfer(transfer);
      while (finished == 0) libusb_handle_events_completed(context_, &finished);
      return r;
    }
    if (finished == 0) Waits().Breathe();
  }
  Waits().Breathe();
  actual = transfer->actual_length;
  return FromStatus(transfer->status);
}

int Ds2490Master::Control(uint8_t request, uint16_t value, uint16_t index) {
  TransferPtr transfer(libusb_alloc_transfer(0));
  if (!transfer) return LIBUSB_ERROR_NO_MEM;
  std::array<uint8_t, LIBUSB_CONTROL_SETUP_SIZE> setup{};
  libusb_fill_control_setup(setup.data(), kVendorOut, request, value, index, 0);
  libusb_fill_control_transfer(transfer.get(), handle_, setup.data(), nullptr, nullptr, kTimeoutMs);
  int actual = 0;
  return Run(transfer.get(), actual);
}

int Ds2490Master::Data(uint8_t endpoint, uint8_t* data, int length, int& actual, bool interrupt) {
  TransferPtr transfer(libusb_alloc_transfer(0));
  if (!transfer) return LIBUSB_ERROR_NO_MEM;
  if (interrupt) {
    libusb_fill_interrupt_transfer(transfer.get(), handle_, endpoint, data, length, nullptr, nullptr, kTimeoutMs);
  } else {
    libusb_fill_bulk_transfer(transfer.get(), handle_, endpoint, data, length, nullptr, nullptr, kTimeoutMs);
  }
  return Run(transfer.get(), actual);
}

Ds2490Master::~Ds2490Master() { Close(); }

void Ds2490Master::Close() {
  if (handle_ != nullptr) {
    libusb_release_interface(handle_, 0);
    libusb_close(handle_);
    handle_ = nullptr;
  }
  if (context_ != nullptr) {
    libusb_exit(context_);
    context_ = nullptr;
  }
  ready_ = false;
}

int16_t Ds2490Master::FromUsb(int error) {
  switch (error) {
    case LIBUSB_ERROR_NO_DEVICE: return Fail(kErrPortLost);
    case LIBUSB_ERROR_TIMEOUT: return Fail(kErrAdapterTimeout);
    case LIBUSB_ERROR_ACCESS: return Fail(kErrPortPermission);
    case LIBUSB_ERROR_BUSY: return Fail(kErrPortBusy);
    case LIBUSB_ERROR_PIPE: case LIBUSB_ERROR_OVERFLOW: return Fail(kErrAdapterGarbled);
    default: return Fail(kErrAdapterTimeout);
  }
}

// The index_-th DS2490 in bus and device order, opened, its interface
// claimed (the kernel's ds2490 module detached), and set up for long lines.
int16_t Ds2490Master::Open() {
  if (libusb_init(&context_) != 0) {
    context_ = nullptr;
    return kErrPortOpen;
  }
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context_, &list);
  std::vector<libusb_device*> found;
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == kVendor && d.idProduct == kProduct) {
      found.push_back(list[i]);
    }
  }
  std::sort(found.begin(), found.end(), [](libusb_device* a, libusb_device* b) {
    const int ba = libusb_get_bus_number(a), bb = libusb_get_bus_number(b);
    return ba != bb ? ba < bb : libusb_get_device_address(a) < libusb_get_device_address(b);
  });
  int opened = LIBUSB_ERROR_NOT_FOUND;
  if (!path_.empty()) {
    // Its node names its bus and address: /dev/bus/usb/001/004, through
    // any link a udev rule made to it.
    std::error_code error;
    const std::string node = std::filesystem::canonical(path_, error).string();
    unsigned bus = 0, address = 0;
    char more = 0;
    if (!error && std::sscanf(node.c_str(), "/dev/bus/usb/%u/%u%c", &bus, &address, &more) == 2) {
      for (libusb_device* device : found) {
        if (libusb_get_bus_number(device) == bus && libusb_get_device_address(device) == address) {
          opened = libusb_open(device, &handle_);
        }
      }
    }
  } else if (index_ < static_cast<int>(found.size())) {
    opened = libusb_open(found[static_cast<std::size_t>(index_)], &handle_);
  }
  if (list != nullptr) libusb_free_device_list(list, 1);  // also when it lists nothing
  if (opened == LIBUSB_ERROR_NOT_FOUND || opened == LIBUSB_ERROR_NO_DEVICE) return Fail(kErrPortMissing);
  if (opened != 0) return FromUsb(opened);
  libusb_set_auto_detach_kernel_driver(handle_, 1);
  if (const int claimed = libusb_claim_interface(handle_, 0); claimed != 0) return FromUsb(claimed);
  libusb_set_interface_alt_setting(handle_, 0, 3);  // 64-byte packets, 1 ms status; not every chip has it
  for (const auto& [request, value, index] : std::array<std::array<uint16_t, 3>, 5>{{
           {kControlCmd, kCtlResetDevice, 0},
           {kModeCmd, kModSpeed, kFlexibleSpeed},
           {kModeCmd, kModSlewRate, kSlew137},
           {kModeCmd, kModWrite1Low, kWrite1Low10us},
           {kModeCmd, kModSampleOffset, kSampleOffset8us}}}) {
    if (const int16_t r = Request(static_cast<uint8_t>(request), value, index); r != kOk) return r;
  }
  std::vector<uint8_t> results;
  return WaitIdle(results);
}

// The chip's 1-Wire speed mode: flexible at standard speed, as set up.
int16_t Ds2490Master::SetSpeed(net::Speed speed) {
  return Request(kModeCmd, kModSpeed, speed == net::Speed::kOverdrive ? kOverdriveSpeed : kFlexibleSpeed);
}

int16_t Ds2490Master::Ready() {
  if (ready_) return kOk;
  Close();
  const int16_t opened = Open();
  if (opened != kOk) return opened;
  ready_ = true;
  return kOk;
}

int16_t Ds2490Master::Request(uint8_t request, uint16_t value, uint16_t index) {
  ++traffic_.roundTrips;
  const int r = Control(request, value, index);
  return r < 0 ? FromUsb(r) : kOk;
}

int16_t Ds2490Master::SendData(const uint8_t* data, int length) {
  ++traffic_.roundTrips;
  int sent = 0;
  const int r = Data(kDataOut, const_cast<uint8_t*>(data), length, sent, false);
  if (r != 0) return FromUsb(r);
  traffic_.bytesOut += static_cast<uint64_t>(sent);
  return sent == length ? kOk : Fail(kErrAdapterGarbled);
}

int16_t Ds2490Master::ReadData(uint8_t* data, int length) {
  int got = 0;
  for (int tries = 0; got < length && tries < kIdlePolls; ++tries) {
    ++traffic_.roundTrips;
    int n = 0;
    const int r = Data(kDataIn, data + got, length - got, n, false);
    if (r != 0) return FromUsb(r);
    got += n;
  }
  traffic_.bytesIn += static_cast<uint64_t>(got);
  return got == length ? kOk : Fail(kErrAdapterTimeout);
}

int16_t Ds2490Master::WaitIdle(std::vector<uint8_t>& results, Waiting* waiting) {
  for (int polls = 0; polls < kIdlePolls; ++polls) {
    std::array<uint8_t, 32> packet{};
    int got = 0;
    ++traffic_.roundTrips;
    const int r = Data(kStatusEndpoint, packet.data(), static_cast<int>(packet.size()), got, true);
    if (r != 0) return FromUsb(r);
    if (got < static_cast<int>(kStatusSize)) continue;
    for (int i = kStatusSize; i < got; ++i) {
      if (packet[static_cast<std::size_t>(i)] != kDeviceDetect) results.push_back(packet[static_cast<std::size_t>(i)]);
    }
    if ((packet[8] & kStIdle) != 0 && packet[11] == 0) {
      if (waiting != nullptr) *waiting = {packet[12], packet[13]};
      return kOk;
    }
  }
  return Fail(kErrAdapterTimeout);
}

void Ds2490Master::Flush() {
  Request(kControlCmd, kCtlFlushRcv, 0);
  if (ready_) Request(kControlCmd, kCtlFlushXmt, 0);
}

int16_t Ds2490Master::Reset() {
  if (const int16_t r = Request(kCommCmd, kCommReset | kFlagIm | kFlagF, 0); r != kOk) return r;
  std::vector<uint8_t> results;
  if (const int16_t r = WaitIdle(results); r != kOk) return r;
  int16_t result = kPresence;
  for (uint8_t bits : results) {
    if (bits & kResShort) return kShortCircuit;
    if (bits & kResNoPresence) result = kNoPresence;
    else if (bits & kResAlarmingPresence) result = kAlarmingPresence;
  }
  return result;
}

int16_t Ds2490Master::TouchBit(bool bit) {
  if (const int16_t r = Request(kCommCmd, kCommBitIo | kFlagIm | (bit ? kFlagBitOne : 0), 0); r != kOk) return r;
  uint8_t read = 0;
  if (const int16_t r = ReadData(&read, 1); r != kOk) return r;
  if (!bit && read != 0) return Fail(kErrAdapterGarbled);
  return read != 0 ? 1 : 0;
}

// The byte goes out with the request itself; what came back is in EP3.
int16_t Ds2490Master::TouchByte(uint8_t byte) {
  if (const int16_t r = Request(kCommCmd, kCommByteIo | kFlagIm, byte); r != kOk) return r;
  uint8_t read = 0;
  if (const int16_t r = ReadData(&read, 1); r != kOk) return r;
  if (!EchoPossible(byte, read)) return Fail(kErrAdapterGarbled);
  return read;
}

int16_t Ds2490Master::TouchBlock(std::span<uint8_t> bytes) {
  const int16_t r = Block(bytes, false);
  return r < 0 ? r : static_cast<int16_t>(bytes.size());
}

int16_t Ds2490Master::ResetAndTouchBlock(std::span<uint8_t> bytes) { return Block(bytes, true); }

// Block I/O: the bytes out on the bulk pipe, one command (with the chip's
// reset first if asked), its status until the block is on the wire, then
// the bytes read back at once. The reset's result, kPresence without one,
// or a failure.
int16_t Ds2490Master::Block(std::span<uint8_t> bytes, bool reset) {
  if (bytes.empty()) return reset ? Reset() : kPresence;
  const int length = static_cast<int>(bytes.size());
  if (const int16_t r = SendData(bytes.data(), length); r != kOk) return r;
  const uint16_t flags = kCommBlockIo | kFlagIm | (reset ? kFlagRst : 0);
  if (const int16_t r = Request(kCommCmd, flags, static_cast<uint16_t>(length)); r != kOk) return r;
  std::vector<uint8_t> results;
  if (const int16_t r = WaitIdle(results); r != kOk) return r;
  std::vector<uint8_t> read(bytes.size());
  if (const int16_t r = ReadData(read.data(), length); r != kOk) return r;
  int16_t presence = kPresence;
  for (uint8_t bits : results) {
    if (bits & kResShort) return kShortCircuit;
    if (bits & kResNoPresence) presence = kNoPresence;
    else if (bits & kResAlarmingPresence) presence = kAlarmingPresence;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (!EchoPossible(bytes[i], read[i])) return Fail(kErrAdapterGarbled);
    bytes[i] = read[i];
  }
  return presence;
}

// The chip's search access, reset first, one device, steered by
// `directions` where devices differ; with kFlagDiscrepancies those places
// come back after the ROM, but for the last device, which the chip marks as
// the end. kPresence with the ROM (and the places) in `reply`, kNoPresence,
// kShortCircuit, or a failure.
int16_t Ds2490Master::SearchAccess(const Rom& directions, uint16_t flags, uint8_t command,
                                   std::array<uint8_t, 16>& reply, bool& end) {
  if (const int16_t r = SendData(directions.data(), static_cast<int>(directions.size())); r != kOk) return r;
  if (const int16_t r = Request(kCommCmd, kCommSearchAccess | kFlagIm | kFlagRst | kFlagF | flags,
                                static_cast<uint16_t>((1 << 8) | command));
      r != kOk) {
    return r;
  }
  std::vector<uint8_t> results;
  Waiting waiting;
  if (const int16_t r = WaitIdle(results, &waiting); r != kOk) return r;
  end = false;
  for (uint8_t bits : results) {
    if (bits & kResShort) return kShortCircuit;
    if (bits & kResNoPresence) {
      Flush();
      return ready_ ? kNoPresence : lastFailure_;
    }
    if (bits & kResEndOfSearch) end = true;
  }
  // Exactly what the pass sent, and nothing left for the 1-Wire. Anything
  // else is a byte left over from an earlier exchange, which would shift
  // every later read by as much: the endpoints are emptied and this
  // transaction is lost, not the ones after.
  const unsigned expected = (flags & kFlagDiscrepancies) != 0 && !end ? 16 : 8;
  if (waiting.toWire != 0 || waiting.fromWire != expected) {
    Flush();
    return ready_ ? Fail(kErrAdapterGarbled) : lastFailure_;
  }
  if (const int16_t r = ReadData(reply.data(), static_cast<int>(expected)); r != kOk) return r;
  return kPresence;
}

// The target is selected when the pass steered by its bits found it.
int16_t Ds2490Master::StrongAccess(const Rom& target) {
  std::array<uint8_t, 16> reply{};
  bool end = false;
  const int16_t r = SearchAccess(target, 0, kSearchRom, reply, end);
  if (r < 0) return r;
  if (r != kPresence) return 0;
  return std::equal(target.begin(), target.end(), reply.begin()) ? 1 : 0;
}

int16_t Ds2490Master::SearchPass(const Rom& directions, Rom& taken, Rom& forks, uint8_t command) {
  std::array<uint8_t, 16> reply{};
  bool end = false;
  const int16_t r = SearchAccess(directions, kFlagDiscrepancies, command, reply, end);
  if (r != kPresence) return r;
  std::copy_n(reply.begin(), 8, taken.begin());
  forks = Rom{};
  if (!end) std::copy_n(reply.begin() + 8, 8, forks.begin());
  return kPresence;
}

}  // namespace tmex
