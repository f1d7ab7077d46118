#pragma once
// The 1-Wire driver the program runs on: sessions per port, adapter types,
// the state buffer, and the eight operations.
//
// Adapter types: 5 DS9097U (DS2480B), 1 DS9097E (passive), 6 DS9490 (DS2490
// on USB), 7 DS2482-100/-800 (I2C bridge), 9 the built-in simulated net.
// Ports: 0 is /dev/ttyUSB0, 1..9 are /dev/ttyS0../dev/ttyS8; for the DS9490
// the digit is the adapter's place among those present (0 the first in bus
// and device order); for the DS2482 it is the I2C bus, /dev/i2c-<digit>.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tmex/Master.h"
#include "tmex/net/BusClock.h"
#include "tmex/net/Net.h"

namespace tmex {

inline constexpr int16_t kTypeDs9097E = 1;
inline constexpr int16_t kTypeDs9097U = 5;
inline constexpr int16_t kTypeDs9490 = 6;
inline constexpr int16_t kTypeDs2482 = 7;
inline constexpr int16_t kTypeSimulated = 9;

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
  int16_t TMTouchReset(int32_t session);
  // Every device on the net of a session that is set up (Master::SearchAll),
  // on every channel of an adapter with several; `channels`, when given,
  // gets each one's channel (empty for an adapter with one net).
  int16_t SearchNet(int32_t session, std::vector<Rom>& found, std::vector<int>* channels = nullptr);

  // Points a port at another device file (tests, emulators), whatever the
  // adapter type.
  void SetPortDevice(int16_t port, const std::string& path);
  // The device file of a port for a serial adapter, or for the DS2482.
  std::string PortDevice(int16_t port, int16_t type = kTypeDs9097U) const;
  // The simulated net on a port; the demo net unless one was set.
  std::shared_ptr<net::Net> SimulatedNet(int16_t port);
  void SetSimulatedNet(int16_t port, std::shared_ptr<net::Net> net);
  // Gives every adapter back (its port closed, its lock gone); a later
  // session finds its adapter again.
  void ClosePorts() { ports_.clear(); }
  // What runs the program's events while an adapter is waited for.
  void SetPump(Waiter::Pump pump) { waiter_->SetPump(std::move(pump)); }
  // Serial round trips and bytes of the adapter on a port so far.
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
  std::unique_ptr<Master> MakeMaster(int16_t port, int16_t type);

  std::shared_ptr<net::BusClock> busClock_;
  std::shared_ptr<Waiter> waiter_ = std::make_shared<Waiter>();
  std::map<int16_t, Port> ports_;
  std::map<int16_t, std::string> devices_;
  std::map<int16_t, std::shared_ptr<net::Net>> nets_;
  int32_t nextHandle_ = 1;
};

}  // namespace tmex
