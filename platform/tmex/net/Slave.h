#pragma once
// A 1-Wire slave at the level of time slots: the ROM functions (Read, Match,
// Skip, Search, Conditional Search) live here; a device supplies its
// function layer in bytes.

#include <cstdint>
#include <deque>
#include <vector>

#include "tmex/Rom.h"
#include "tmex/net/BusClock.h"

namespace tmex::net {

class Slave {
 public:
  explicit Slave(const Rom& rom) : rom_(rom) {}
  virtual ~Slave() = default;


  // A reset of the master's at `speed`: whether this slave answers it with
  // its presence. One at standard speed brings it back to standard speed;
  // one at overdrive only a slave in overdrive sees.
  bool OnReset(Nanos now, Speed speed = Speed::kStandard);
  // The speed it listens at.
  Speed At() const { return overdrive_ ? Speed::kOverdrive : Speed::kStandard; }
  // A slave that cannot go to overdrive ignores Overdrive Skip and Match.
  void SetOverdriveCapable(bool capable) { overdriveCapable_ = capable; }
  // The level this slave leaves on the line in the coming slot: false pulls
  // it low.
  bool Drive(Nanos now);
  // The line as it was in that slot (the AND of the master and all slaves).
  void Sample(bool line, Nanos now);

  // Takes part in a Conditional Search.
  virtual bool Alarmed(Nanos) { return false; }

 protected:
  // Function layer, entered after the slave is selected.
  virtual void FunctionStart(Nanos now) = 0;
  virtual void OnByte(uint8_t byte, Nanos now) = 0;   // while receiving
  virtual void OnSent(Nanos now) = 0;                 // queue ran empty while sending
  virtual bool StreamBit(Nanos) { return true; }      // while streaming bits

  // Back from a loss of power: at standard speed, waiting for a reset.
  void PoweredUp();
  void Receive();
  void Send(const std::vector<uint8_t>& bytes);
  void Stream();

 private:
  enum class Rom_ { Idle, Command, ReadRom, MatchRom, Search, Function };
  enum class Fn { Receive, Send, Stream };

  void RomByte(uint8_t byte, Nanos now);
  // A ROM function it does not take: it waits for the next reset.
  void Ignore();

  Rom rom_;
  Rom_ state_ = Rom_::Idle;
  Fn fn_ = Fn::Stream;
  // Byte assembly for receiving and sending.
  uint8_t rxByte_ = 0;
  int rxBits_ = 0;
  std::deque<uint8_t> tx_;
  int txBit_ = 0;
  // ROM function progress.
  int romIndex_ = 0;     // the ROM bit reached, for read, match and search alike
  int searchPhase_ = 0;  // 0 bit, 1 complement, 2 direction
  bool overdrive_ = false;
  bool overdriveCapable_ = true;
  // In overdrive for an Overdrive Match ROM alone: a slave whose ID does not
  // match goes back to standard speed.
  bool overdriveForMatch_ = false;

  void FollowRomBit(bool line, Nanos now);
};

}  // namespace tmex::net
