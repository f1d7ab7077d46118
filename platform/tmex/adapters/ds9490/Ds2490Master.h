#pragma once
// Adapter type 6: the DS9490 (a DS2490 USB bridge), through libusb-1.0.
//
// The port digit picks the adapter by its place among the DS2490s present,
// in bus and device order. Each primitive is one vendor control request
// and, where the 1-Wire gives something back, a read of EP3 or of the
// status packet on EP1; the directed search for a strong access is the
// chip's own search access. Every transfer has a timeout; any failure drops
// the adapter, and the next Ready() looks for it afresh (after an unplug
// too).

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tmex/Master.h"

struct libusb_context;
struct libusb_device_handle;
struct libusb_transfer;

namespace tmex {

class Ds2490Master final : public DroppableMaster {
 public:
  // The index-th DS2490 present, or the one at `path` where given (its
  // node under /dev/bus/usb, or a link to it).
  explicit Ds2490Master(int index, std::string path = {}) : index_(index), path_(std::move(path)) {}
  ~Ds2490Master() override;
  Ds2490Master(const Ds2490Master&) = delete;
  Ds2490Master& operator=(const Ds2490Master&) = delete;

  int16_t Ready() override;
  int16_t Reset() override;
  int16_t SetSpeed(net::Speed speed) override;
  int16_t TouchBit(bool bit) override;
  int16_t TouchByte(uint8_t byte) override;
  // The chip's block I/O: the bytes out on the bulk pipe, one command, the
  // bytes read back in.
  int16_t TouchBlock(std::span<uint8_t> bytes) override;
  // The same command with the chip's own reset first.
  int16_t ResetAndTouchBlock(std::span<uint8_t> bytes) override;
  int16_t Block(std::span<uint8_t> bytes, bool reset);
  int16_t StrongAccess(const Rom& target) override;
  int16_t SearchPass(const Rom& directions, Rom& taken, Rom& forks, uint8_t command = kSearchRom) override;
  Traffic Exchanged() const override { return traffic_; }

 private:
  int16_t Open();
  void Close();
  void Drop() override { Close(); }
  // One vendor request without data stage.
  int16_t Request(uint8_t request, uint16_t value, uint16_t index);
  int16_t SendData(const uint8_t* data, int length);
  int16_t ReadData(uint8_t* data, int length);
  // What the last status packet said is waiting in the data endpoints.
  struct Waiting {
    unsigned toWire = 0;    // EP2
    unsigned fromWire = 0;  // EP3
  };
  // Status packets until the chip is idle; the result bytes they carried.
  int16_t WaitIdle(std::vector<uint8_t>& results, Waiting* waiting = nullptr);
  // Empties EP3 and EP2.
  void Flush();
  int16_t SearchAccess(const Rom& directions, uint16_t flags, uint8_t command, std::array<uint8_t, 16>& reply,
                       bool& end);
  int16_t FromUsb(int error);
  // One transfer to its end (0 or a libusb error), the program's events
  // running meanwhile.
  int Run(libusb_transfer* transfer, int& actual);
  int Control(uint8_t request, uint16_t value, uint16_t index);
  int Data(uint8_t endpoint, uint8_t* data, int length, int& actual, bool interrupt);

  int index_;
  std::string path_;  // empty: by index_
  libusb_context* context_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
  Traffic traffic_;
};

}  // namespace tmex
