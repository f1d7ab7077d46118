/*
 * Answers the usbfs ioctls of a program in the test bed and turns each submitted URB into calls on
 * a DS2490 model. A submit runs the whole transfer at once and leaves a record of its outcome in a
 * queue, from which a later reap hands it back to the client. While the device is silent, records
 * wait in a second queue, and a discard moves them across as cancelled. mutex_ guards both queues.
 * Plugging in builds a new chip on the same 1-Wire net, and after an unplug every ioctl fails with
 * ENODEV until the next plug.
 */
#include "UsbBed.h"

#include <sys/ioctl.h>
#include <linux/usb/ch9.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>


namespace emulator {
namespace {

// Device: USB 1.1, vendor-specific, 04FA:2490. One configuration with one
// interface and its three endpoints: EP1 IN interrupt (status), EP2 OUT and
// EP3 IN bulk, 64-byte packets.
constexpr const char* kDescriptors =
    "12011001FF000008FA049024000100000001"
    "0902270001010080320904000003FF000000"
    "07058103200001" "07050202400000" "07058302400000";
constexpr const char* kOtherDescriptors =  // a USB mouse, to stand beside it
    "12011001000000084D0403C0000100000001"
    "09022200010100A0320904000001030102000921100100012234000705810304000A";

// Builds the umockdev description of one device. The sysfs name uses devnum - 1: device 5 becomes
// /devices/usb1/1-4 with node bus/usb/001/005. Plug builds both paths by the same rule, so the two
// must change together.
std::string Record(int devnum, const char* vendor, const char* product, const char* descriptors) {
  char path[32];
  std::snprintf(path, sizeof path, "bus/usb/001/%03d", devnum);
  return std::string("P: /devices/usb1/1-") + std::to_string(devnum - 1) + "\n" + "N: " + path + "\n" +
         "E: DEVNAME=/dev/" + path + "\n" + "E: DEVTYPE=usb_device\nE: SUBSYSTEM=usb\n" +
         "A: idVendor=" + vendor + "\nA: idProduct=" + product + "\nA: busnum=1\nA: devnum=" +
         std::to_string(devnum) + "\nA: speed=12\nA: bConfigurationValue=1\nH: descriptors=" + descriptors + "\n";
}

constexpr auto kFrame = std::chrono::milliseconds(1);  // a full-speed USB frame

}  // namespace

// The outcome of one transfer, kept apart from the client's own URB. The address is what Discard
// matches on and what Reap gives back.
struct UsbBed::Urb {
  unsigned long address = 0;  // the URB in the client's memory
  int status = 0;
  int actual = 0;
};

namespace {
std::shared_ptr<tmex::net::BusClock> NetClock(const Options& options) {
  if (options.timing) return std::make_shared<tmex::net::RealClock>();
  return std::make_shared<tmex::net::VirtualClock>();
}
}  // namespace

UsbBed::UsbBed(const Options& options) : options_(options), net_(options, NetClock(options)) {}

bool UsbBed::Start(std::string& error) {
  if (!Begin(error)) return false;
  net_.StartFaultClock();
  // Connected once, and before Plug sends its add event, so a client reacting to the event gets
  // answers. Later plugs reuse the connection.
  g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(&UsbBed::OnIoctl), this);
  return Plug(error);
}

bool UsbBed::Plug(std::string& error) {
  char node[32];
  std::snprintf(node, sizeof node, "/dev/bus/usb/001/%03d", devnum_);
  if (!AddServed(Record(devnum_, "04fa", "2490", kDescriptors), node, error)) return false;
  sysPath_ = "/sys/devices/usb1/1-" + std::to_string(devnum_ - 1);
  node_ = node;
  {
    // URBs from before an unplug must not be reaped from the new device.
    std::lock_guard lock(mutex_);
    done_.clear();
    held_.clear();
  }
  chip_ = std::make_unique<Ds2490>(net_.SharedNet());  // a new device: a chip fresh from its reset
  // Cleared before the add event, or a client opening the device on that event could still get
  // ENODEV.
  gone_ = false;
  umockdev_testbed_uevent(bed_, sysPath_.c_str(), "add");
  return true;
}

void UsbBed::Unplug() {
  // Set first, so that files still open get ENODEV by the time the remove event arrives. The event
  // goes out while the sysfs entry still exists.
  gone_ = true;
  umockdev_testbed_uevent(bed_, sysPath_.c_str(), "remove");
  umockdev_testbed_detach_ioctl(bed_, node_.c_str(), nullptr);
  umockdev_testbed_remove_device(bed_, sysPath_.c_str());
  ++devnum_;  // plugged in again, it is a new device
}

bool UsbBed::AddOtherUsbDevice(std::string& error) {
  GError* e = nullptr;
  const int devnum = 40;
  // Unplug leaves this device in place, since it removes only sysPath_.
  if (!umockdev_testbed_add_from_string(bed_, Record(devnum, "046d", "c003", kOtherDescriptors).c_str(), &e)) {
    error = e->message;
    g_error_free(e);
    return false;
  }
  return true;
}

// GObject callback: self is the pointer given at connect time, and TRUE tells the signal that the
// ioctl was handled.
int UsbBed::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  return static_cast<UsbBed*>(self)->Handle(client) ? TRUE : FALSE;
}

// Each path must complete the client exactly once, since the calling program waits for the answer.
// Submit, Reap and Discard do so themselves.
bool UsbBed::Handle(UMockdevIoctlClient* client) {
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  if (gone_) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return true;
  }
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  GError* e = nullptr;
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      // USBDEVFS_CAP_REAP_AFTER_DISCONNECT is left out, in keeping with reaps that fail with
      // ENODEV once the device is gone.
      const uint32_t caps = USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
      UMockdevIoctlData* d = umockdev_ioctl_data_resolve(arg, 0, sizeof caps, &e);
      std::memcpy(d->data, &caps, sizeof caps);
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    }
    case USBDEVFS_GETDRIVER:
    case USBDEVFS_IOCTL:  // no kernel driver holds the interface
      umockdev_ioctl_client_complete(client, -1, ENODATA);
      return true;
    // Accepted without touching the chip: even USBDEVFS_RESET leaves its modes and buffers as they
    // are.
    case USBDEVFS_SETCONFIGURATION: case USBDEVFS_CLAIMINTERFACE: case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETINTERFACE: case USBDEVFS_CLEAR_HALT: case USBDEVFS_RESET:
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    case USBDEVFS_SUBMITURB: Submit(client); return true;
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: Reap(client); return true;
    case USBDEVFS_DISCARDURB: Discard(client); return true;
    default:
      umockdev_ioctl_client_complete(client, -1, ENOTTY);
      return true;
  }
}

// Holds one byte until the next submit, with -1 meaning none. A second call before then replaces
// the first.
void UsbBed::AddStrayByte(uint8_t byte) { stray_ = byte; }

void UsbBed::Submit(UMockdevIoctlClient* client) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  GError* e = nullptr;
  UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), &e);
  auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
  UMockdevIoctlData* buffer = urb->buffer_length > 0
      ? umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer), static_cast<std::size_t>(urb->buffer_length), &e)
      : nullptr;
  auto done = std::make_shared<Urb>();
  done->address = urbData->client_addr;
  net_.ScheduledFaults();
  // Handed over to the chip here, on the thread that serves it.
  if (const int stray = stray_.exchange(-1); stray >= 0) chip_->AddStrayByte(static_cast<uint8_t>(stray));
  // One frame per URB, whatever its length.
  if (options_.timing) std::this_thread::sleep_for(kFrame);
  if (urb->type == USBDEVFS_URB_TYPE_CONTROL && buffer != nullptr) {
    // A control URB's buffer begins with the 8-byte setup packet, and any data follows it.
    auto* setup = reinterpret_cast<usb_ctrlrequest*>(buffer->data);
    if (options_.trace) {
      std::fprintf(stderr, "control %02X %02X value %04X index %04X\n", setup->bRequestType, setup->bRequest,
                   setup->wValue, setup->wIndex);
    }
    // 40h is a vendor request from host to device. A request the chip refuses ends as -EPIPE, the
    // status of a stalled endpoint. Control reads get zeros, and their actual length leaves out
    // the setup packet: 4 for a wLength of 4.
    if (setup->bRequestType == 0x40) {
      if (!chip_->Control(setup->bRequest, setup->wValue, setup->wIndex)) done->status = -EPIPE;
    } else if ((setup->bRequestType & 0x80) != 0) {
      std::memset(buffer->data + 8, 0, setup->wLength);
      done->actual = setup->wLength;
    }
  } else if (buffer != nullptr && (urb->endpoint & 0x80) == 0) {
    chip_->BulkOut(buffer->data, static_cast<std::size_t>(urb->buffer_length));
    done->actual = urb->buffer_length;
    if (options_.trace) std::fprintf(stderr, "EP2 out %d bytes\n", urb->buffer_length);
  } else if (buffer != nullptr) {
    const std::size_t length = static_cast<std::size_t>(urb->buffer_length);
    // Endpoint 81h gives the status packet, other IN endpoints the 1-Wire data. A bulk read with
    // nothing ready, or with the chip busy, completes at once with 0 bytes.
    const std::vector<uint8_t> data =
        (urb->endpoint & 0x7F) == 1 ? chip_->Interrupt(length) : chip_->BulkIn(length);
    std::memcpy(buffer->data, data.data(), data.size());
    done->actual = static_cast<int>(data.size());
    if (options_.trace) {
      std::fprintf(stderr, "EP%d in %zu of %zu bytes", urb->endpoint & 0x7F, data.size(), length);
      // On EP1 the trace skips the 16 status bytes and shows just the result bytes.
      for (std::size_t i = (urb->endpoint & 0x7F) == 1 ? 16 : 0; i < data.size(); ++i) std::fprintf(stderr, " %02X", data[i]);
      std::fprintf(stderr, "\n");
    }
  }
  urb->status = done->status;
  urb->actual_length = done->actual;
  ++transfers_;
  {
    // Silence withholds only the completion: the chip has already carried out the transfer.
    std::lock_guard lock(mutex_);
    (silent_ ? held_ : done_).push_back(done);
  }
  // The submit itself succeeds even when the transfer failed; the failure travels in the URB's
  // status.
  umockdev_ioctl_client_complete(client, 0, 0);
}

void UsbBed::Reap(UMockdevIoctlClient* client) {
  std::shared_ptr<Urb> urb;
  {
    std::lock_guard lock(mutex_);
    if (!done_.empty()) {
      urb = done_.front();
      done_.pop_front();
    }
  }
  if (!urb) {
    umockdev_ioctl_client_complete(client, -1, EAGAIN);
    return;
  }
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  GError* e = nullptr;
  UMockdevIoctlData* slot = umockdev_ioctl_data_resolve(arg, 0, sizeof urb->address, &e);
  // The client gets its own URB pointer back. It must be stored before the next resolve, which
  // follows the pointer in this slot.
  std::memcpy(slot->data, &urb->address, sizeof urb->address);
  // The URB's own status, written as the kernel does when it is reaped.
  UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(slot, 0, sizeof(usbdevfs_urb), &e);
  if (urbData != nullptr) {
    auto* u = reinterpret_cast<usbdevfs_urb*>(urbData->data);
    // Needed after a discard: Submit had already written its own status to the client's URB, and
    // the cancellation reaches it only here.
    u->status = urb->status;
    u->actual_length = urb->actual;
  }
  umockdev_ioctl_client_complete(client, 0, 0);
}

// A transfer libusb gave up on: it is reaped as cancelled.
void UsbBed::Discard(UMockdevIoctlClient* client) {
  // For this ioctl the argument is the URB's address itself, so it is read directly and not
  // resolved any further.
  const auto address = reinterpret_cast<unsigned long>(umockdev_ioctl_client_get_arg(client)->data != nullptr
      ? *reinterpret_cast<void**>(umockdev_ioctl_client_get_arg(client)->data) : nullptr);
  std::lock_guard lock(mutex_);
  // Only held URBs can be cancelled. One already in done_ gets EINVAL and is reaped with its real
  // outcome.
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if ((*it)->address == address) {
      (*it)->status = -ENOENT;
      (*it)->actual = 0;
      done_.push_back(*it);
      // The record is queued before this erase, which invalidates the iterator, so the loop must
      // not go on.
      held_.erase(it);
      umockdev_ioctl_client_complete(client, 0, 0);
      return;
    }
  }
  umockdev_ioctl_client_complete(client, -1, EINVAL);
}

}  // namespace emulator
