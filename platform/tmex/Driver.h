#pragma once
// The 1-Wire driver the program runs on: sessions per port, the state
// buffer, and the eight operations. The adapter types, and what a port
// digit names for each, are the rows of adapters/Adapters.h.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tmex/Master.h"
#include "tmex/adapters/Adapters.h"
#include "tmex/net/BusClock.h"
#include "tmex/net/Net.h"

namespace tmex {

class Driver {
 public:
  // `busClock` times the simulated nets; by default they take real time.
  explicit Driver(std::shared_ptr<net::BusClock> busClock = nullptr);
  ~Driver();
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  int32_t TMExtendedStartSession(int16_t portNum, int16_t portType, int32_t reserved);
  int16_t TMSetup(int32_t session);
  int16_t TMValidSession(int32_t session);
  int16_t TMEndSession(int32_t session);
  int16_t TMRom(int32_t session, void* stateBuffer, int16_t* romWords);
  int16_t TMStrongAccess(int32_t session, void* stateBuffer);
  int16_t TMTouchByte(int32_t session, int16_t byte);
  // `count` bytes touched in turn, each replaced by what it read back; the
  // count, or a failure. One exchange where the adapter moves a block.
  int16_t TMBlockTouch(int32_t session, uint8_t* bytes, int16_t count);
  // A reset, then the block if something answered it: the reset's result
  // (as TMTouchReset) or a failure. One exchange where the adapter can.
  int16_t TMResetBlock(int32_t session, uint8_t* bytes, int16_t count);
  int16_t TMTouchReset(int32_t session);
  // The speed of the session's resets and slots from now on: kSpeedStandard
  // or kSpeedOverdrive; that speed, or kErrSpeedUnsupported where the
  // adapter does not have it.
  static constexpr int16_t kSpeedStandard = 0, kSpeedOverdrive = 2;
  int16_t TMOneWireCom(int32_t session, int16_t speed);
  // Every device on the net of a session that is set up (Master::SearchAll),
  // on every channel of an adapter with several; `channels`, when given,
  // gets each one's channel (empty for an adapter with one net).
  int16_t SearchNet(int32_t session, std::vector<Rom>& found, std::vector<int>* channels = nullptr);

  // Points a port at another device file (tests, emulators), whatever the
  // adapter type.
  void SetPortDevice(int16_t port, const std::string& path);
  // The device file a port names for an adapter type (a serial port by
  // default): the one set for it, else its row's.
  std::string PortDevice(int16_t port, int16_t type = kTypeDs9097U) const;
  // The simulated net on a port; the demo net unless one was set.
  std::shared_ptr<net::Net> SimulatedNet(int16_t port);
  void SetSimulatedNet(int16_t port, std::shared_ptr<net::Net> net);
  // Gives every adapter back (its port closed, its lock gone); a later
  // session finds its adapter again.
  void ClosePorts() { ports_.clear(); }
  // What runs the program's events while an adapter is waited for.
  void SetPump(Waiter::Pump pump) { waiter_->SetPump(std::move(pump)); }
  // The round trips and bytes of the adapter on a port so far.
  Master::Traffic PortTraffic(int16_t port) const;

 private:
  struct Port {
    int32_t handle = 0;  // current session, 0 when none
    bool setUp = false;
    int16_t type = 0;
    std::unique_ptr<Master> master;  // kept across sessions: detect once
  };

  Port* SessionPort(int32_t session);
  Port* ReadyPort(int32_t session, int16_t& error);

  std::shared_ptr<net::BusClock> busClock_;
  std::shared_ptr<Waiter> waiter_ = std::make_shared<Waiter>();
  std::map<int16_t, Port> ports_;
  std::map<int16_t, std::string> devices_;
  std::map<int16_t, std::shared_ptr<net::Net>> nets_;
  int32_t nextHandle_ = 1;
};

}  // namespace tmex
