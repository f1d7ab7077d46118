#pragma once
// What both serial adapters share: the line and bounded exchanges.

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "tmex/Master.h"
#include "tmex/adapters/serial/SerialLine.h"

namespace tmex {

class SerialMaster : public DroppableMaster {
 public:
  explicit SerialMaster(std::string path) : line_(std::move(path)) {}

  Traffic Exchanged() const override { return line_.Traffic(); }
  void SetWaiter(std::shared_ptr<Waiter> waiter) override {
    line_.SetWaiter(waiter);
    Master::SetWaiter(std::move(waiter));
  }

 protected:
  // One round trip, bounded by a timeout that allows for the bytes' time on
  // the line. On any failure the adapter is dropped.
  int16_t Exchange(std::span<const uint8_t> out, std::span<uint8_t> in);
  // The same exchange for detection: a silent adapter is not dropped, so
  // the port stays open and the adapter powered for the next try.
  int16_t DetectExchange(std::span<const uint8_t> out, std::span<uint8_t> in);
  // Opens the port if it is closed and runs `detect` on it: up to three
  // times with a settling pause when the port has just been opened (an
  // adapter charging from the port may need a moment), well under a second
  // in all; once when it stayed open, and so the adapter powered, since the
  // last try. `detect` answers kNoAdapter when nothing answers (the port
  // then stays open, the adapter powered), kErrAdapterGarbled for a wrong
  // answer (the port is closed, which powers the adapter off, and opened
  // again for the next try); either is kNoAdapter to the caller. Any
  // other failure closes the port.
  int16_t OpenAndDetect(int baud, const std::function<int16_t()>& detect);
  // Closes the port: the adapter loses its power with it.
  void Drop() override { line_.Close(); }

  SerialLine line_;
};

}  // namespace tmex
