#pragma once
// A bus master: the few primitives an adapter supplies (reset, slot, and
// where the adapter has them in one command, byte, triplet and search
// pass), and what is built from them once for every adapter: the directed
// search that selects a device, the search of the whole net.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tmex/Rom.h"
#include "tmex/RomCommands.h"
#include "tmex/Search.h"
#include "tmex/ResultCodes.h"
#include "tmex/Waiter.h"
#include "tmex/net/BusClock.h"

namespace tmex {

class Master {
 public:
  virtual ~Master() = default;

  // Makes the adapter ready to use: 1 ready, 3 nothing answers as the
  // adapter, negative for a port failure. Cheap once ready.
  virtual int16_t Ready() = 0;
  // Reset and presence: 1 presence, 2 alarming presence, 0 none, 3 short
  // circuit, negative for an adapter failure.
  virtual int16_t Reset() = 0;
  // One time slot; writing 1 reads. 0 or 1, negative for a failure.
  virtual int16_t TouchBit(bool bit) = 0;
  // The speed of the resets and slots from now on: 1, or
  // kErrSpeedUnsupported for one the adapter does not have (standard speed
  // it always has).
  virtual int16_t SetSpeed(net::Speed speed) { return speed == net::Speed::kStandard ? 1 : kErrSpeedUnsupported; }
  // Eight slots, least significant bit first; the byte read back or negative.
  virtual int16_t TouchByte(uint8_t byte);
  // Each byte touched in turn, each replaced by what it read back: the
  // count, or negative for a failure. Byte by byte unless the adapter moves
  // a block in one exchange.
  virtual int16_t TouchBlock(std::span<uint8_t> bytes);
  // A reset, then the block if something answered it: the reset's result
  // (as Reset), or negative for a failure. In one exchange where the adapter
  // can.
  virtual int16_t ResetAndTouchBlock(std::span<uint8_t> bytes);
  // One search step (see Triplet): 1, or negative for a failure. By three
  // slots unless the adapter does it in one command.
  virtual int16_t TouchTriplet(bool direction, Triplet& step);
  // After a reset: Search ROM (F0h) steered along the target's bits, a
  // triplet a bit. 1 when the target took part to the end (it is selected),
  // 0 when it is not on the net, negative for a failure. An adapter that can
  // send it in one exchange overrides it.
  virtual int16_t DirectedSearch(const Rom& target);
  // The driver's TMStrongAccess: a reset, then the directed search. Adapters
  // that can do both in one exchange override it.
  virtual int16_t StrongAccess(const Rom& target);
  // Search ROM over every branch: every device on the net into `found`, in
  // the order of the search (at most `limit`). 1 when some device answered,
  // 0 nothing on the net, 3 short circuit, negative for a failure. Only the
  // search is sent.
  int16_t SearchAll(std::vector<Rom>& found, std::size_t limit = 100, uint8_t command = kSearchRom);
  // One pass of it: a reset, Search ROM, and the 64 triplets, taking at each
  // step where devices differ the bit of `directions`. `taken` is the ROM
  // followed, `forks` has a bit set where devices differed. The reset's
  // result (1 or 2 when devices answered), or negative for a failure.
  // Adapters that search a whole pass in one command override it.
  // `command` is Search ROM (F0h) or Conditional Search (ECh).
  virtual int16_t SearchPass(const Rom& directions, Rom& taken, Rom& forks, uint8_t command = kSearchRom);
  // SearchAll on every channel of an adapter that has several: `channels`
  // gets the channel of each device found, and stays empty on an adapter
  // with one net.
  virtual int16_t SearchChannels(std::vector<Rom>& found, std::vector<int>& channels) {
    channels.clear();
    return SearchAll(found);
  }
  // The session has ended: nothing is asked until the next one.
  virtual void Idle() {}
  // What went to and from the adapter so far: its round trips (serial
  // exchanges, USB or I2C transfers) and their bytes.
  struct Traffic {
    uint64_t roundTrips = 0;
    uint64_t bytesOut = 0;
    uint64_t bytesIn = 0;
  };
  virtual Traffic Exchanged() const { return {}; }
  // False once a failure has dropped the adapter, until Ready() finds it
  // again; the driver then answers NotReady() without asking it.
  virtual bool Usable() const { return true; }
  // What an operation answers while the adapter is dropped: the failure
  // that dropped it.
  virtual int16_t NotReady() const;
  // The waiter the adapter's waits go through (the driver's, which runs the
  // program's events).
  virtual void SetWaiter(std::shared_ptr<Waiter> waiter) { waiter_ = std::move(waiter); }

 protected:
  Waiter& Waits() const { return *waiter_; }

 private:
  std::shared_ptr<Waiter> waiter_ = std::make_shared<Waiter>();
};

// Bits a master wrote as 0 cannot read back as 1: a reply that says so is
// garbage, not data.
inline bool EchoPossible(uint8_t written, uint8_t read) { return (read & ~written & 0xFF) == 0; }

// A real adapter, dropped on any failure so that the next Ready() finds it
// afresh (after an unplug, a hang or a garbled reply).
class DroppableMaster : public Master {
 public:
  bool Usable() const override { return ready_; }
  int16_t NotReady() const override;

 protected:
  // Drops the adapter (closing its port) and returns `code`.
  int16_t Fail(int16_t code);
  // Closes what the adapter holds.
  virtual void Drop() = 0;

  bool ready_ = false;
  int16_t lastFailure_ = 0;
};

}  // namespace tmex
