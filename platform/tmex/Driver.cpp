/*
 * Turns a session handle into the bus master of its port and passes each bus operation on to it.
 * Starting a session makes the port's master, or keeps the one there if the type is the same, and
 * issues a handle. TMSetup must then succeed before any reset, touch, search or speed change,
 * since these go through ReadyPort. TMRom only writes a ROM code into the caller's buffer, and
 * TMStrongAccess reads it back from there to select the device.
 */
#include "tmex/Driver.h"

#include <cstring>

#include "tmex/ResultCodes.h"
#include "tmex/adapters/simulated/SimulatedMaster.h"

namespace tmex {
namespace {

// Where TMRom leaves the ROM code in the caller's state buffer, so that any
// later session can select the device through the same buffer.
constexpr uint8_t kRomMagic[4] = {'Q', 'R', 'O', 'M'};
// The ROM code follows the four mark bytes, so TMRom writes 12 bytes in all.
constexpr std::size_t kRomOffset = sizeof kRomMagic;

bool StoredRom(const void* stateBuffer, Rom& rom) {
  if (stateBuffer == nullptr) return false;
  const auto* bytes = static_cast<const uint8_t*>(stateBuffer);
  if (std::memcmp(bytes, kRomMagic, sizeof kRomMagic) != 0) return false;
  std::memcpy(rom.data(), bytes + kRomOffset, rom.size());
  return true;
}

}  // namespace

Driver::Driver(std::shared_ptr<net::BusClock> busClock)
    : busClock_(busClock ? std::move(busClock) : std::make_shared<net::RealClock>()) {}

Driver::~Driver() = default;

void Driver::SetPortDevice(int16_t port, const std::string& path) {
  devices_[port] = path;
  // The port's session goes with it: its handle is no longer found, and the caller must start and
  // set up a new one.
  ports_.erase(port);  // a new device needs a new adapter
}

std::string Driver::PortDevice(int16_t port, int16_t type) const {
  if (const auto it = devices_.find(port); it != devices_.end()) return it->second;
  const AdapterType* row = FindAdapterType(type);
  return row != nullptr ? row->device(port) : std::string();
}

std::shared_ptr<net::Net> Driver::SimulatedNet(int16_t port) {
  // Kept apart from ports_, so the net and its devices outlive the adapter and ClosePorts.
  auto& net = nets_[port];
  if (!net) net = MakeDemoNet(busClock_);
  return net;
}

void Driver::SetSimulatedNet(int16_t port, std::shared_ptr<net::Net> net) {
  nets_[port] = std::move(net);
  ports_.erase(port);
}

Master::Traffic Driver::PortTraffic(int16_t port) const {
  const auto it = ports_.find(port);
  return it != ports_.end() && it->second.master ? it->second.master->Exchanged()
                                                 : Master::Traffic{};
}

int32_t Driver::TMExtendedStartSession(int16_t portNum, int16_t portType, int32_t) {
  if (portNum < 0 || portNum > 9) return kErrBadPortNumber;
  const AdapterType* row = FindAdapterType(portType);
  if (row == nullptr) return kErrBadAdapterType;
  Port& port = ports_[portNum];
  if (!port.master || port.type != portType) {
    // The net is passed as a call, so no demo net is made unless the adapter asks for one.
    port.master = row->make({portNum, PortDevice(portNum, portType), [this, portNum] { return SimulatedNet(portNum); }});
    if (port.master) port.master->SetWaiter(waiter_);
    port.type = portType;
  }
  if (!port.master) return kErrBadAdapterType;
  port.handle = nextHandle_++;  // supersedes the port's previous session
  if (nextHandle_ <= 0) nextHandle_ = 1;
  // A kept adapter still needs TMSetup in each new session.
  port.setUp = false;
  return port.handle;
}

Driver::Port* Driver::SessionPort(int32_t session) {
  // A port without a session has handle 0, so a search for 0 would match an idle port.
  if (session < 1) return nullptr;
  for (auto& [number, port] : ports_) {
    if (port.handle == session) return &port;
  }
  return nullptr;
}

// Sets `error` only when it returns null; callers pass that code straight on.
Driver::Port* Driver::ReadyPort(int32_t session, int16_t& error) {
  Port* port = SessionPort(session);
  if (port == nullptr) {
    error = kErrSessionInvalid;
    return nullptr;
  }
  if (!port->setUp) {
    error = kErrNotSetUp;
    return nullptr;
  }
  // A dropped adapter answers at once with what dropped it.
  if (!port->master->Usable()) {
    error = port->master->NotReady();
    return nullptr;
  }
  return port;
}

int16_t Driver::TMSetup(int32_t session) {
  Port* port = SessionPort(session);
  if (port == nullptr) return kErrSessionInvalid;
  const int16_t ready = port->master->Ready();
  // Any other result leaves the session valid but not set up, so TMSetup can be tried again on the
  // same handle, also after a failure dropped the adapter.
  port->setUp = ready == kOk;
  return ready;
}

int16_t Driver::TMValidSession(int32_t session) { return SessionPort(session) ? 1 : 0; }

int16_t Driver::TMEndSession(int32_t session) {
  Port* port = SessionPort(session);
  if (port == nullptr) return kErrSessionInvalid;
  // Only the handle is given up; the master stays for the next session of the same type.
  port->handle = 0;
  port->setUp = false;
  if (port->master) port->master->Idle();
  return kOk;
}

int16_t Driver::TMRom(int32_t session, void* stateBuffer, int16_t* romWords) {
  if (SessionPort(session) == nullptr) return kErrSessionInvalid;
  if (stateBuffer == nullptr || romWords == nullptr) return kErrBadArgument;
  Rom rom{};
  for (std::size_t i = 0; i < rom.size(); ++i) {
    // Every word is checked before the buffer is written, so a refused call leaves an earlier ROM
    // code in it intact.
    if (romWords[i] < 0 || romWords[i] > 255) return kErrBadArgument;
    rom[i] = static_cast<uint8_t>(romWords[i]);
  }
  auto* bytes = static_cast<uint8_t*>(stateBuffer);
  std::memcpy(bytes, kRomMagic, sizeof kRomMagic);
  std::memcpy(bytes + kRomOffset, rom.data(), rom.size());
  return kOk;
}

int16_t Driver::TMStrongAccess(int32_t session, void* stateBuffer) {
  int16_t error = 0;
  Port* port = ReadyPort(session, error);
  if (port == nullptr) return error;
  Rom rom{};
  // Found out before the bus is reset, so a buffer without a ROM code causes no traffic.
  if (!StoredRom(stateBuffer, rom)) return kErrNoRom;
  return port->master->StrongAccess(rom);
}

int16_t Driver::TMTouchByte(int32_t session, int16_t byte) {
  int16_t error = 0;
  Port* port = ReadyPort(session, error);
  if (port == nullptr) return error;
  if (byte < 0 || byte > 255) return kErrBadArgument;
  return port->master->TouchByte(static_cast<uint8_t>(byte));
}

int16_t Driver::TMBlockTouch(int32_t session, uint8_t* bytes, int16_t count) {
  int16_t error = 0;
  Port* port = ReadyPort(session, error);
  if (port == nullptr) return error;
  if (bytes == nullptr || count < 0) return kErrBadArgument;
  // The caller's bytes are replaced in place; where they go one by one, a failure midway leaves
  // the earlier ones already overwritten.
  return port->master->TouchBlock({bytes, static_cast<std::size_t>(count)});
}

int16_t Driver::TMResetBlock(int32_t session, uint8_t* bytes, int16_t count) {
  int16_t error = 0;
  Port* port = ReadyPort(session, error);
  if (port == nullptr) return error;
  if (bytes == nullptr || count < 0) return kErrBadArgument;
  return port->master->ResetAndTouchBlock({bytes, static_cast<std::size_t>(count)});
}

int16_t Driver::TMOneWireCom(int32_t session, int16_t speed) {
  int16_t error = 0;
  Port* port = ReadyPort(session, error);
  if (port == nullptr) return error;
  if (speed != kSpeedStandard && speed != kSpeedOverdrive) return kErrBadArgument;
  const int16_t set =
      port->master->SetSpeed(speed == kSpeedOverdrive ? net::Speed::kOverdrive : net::Speed::kStandard);
  // SetSpeed answers 1 for success, which is turned into the speed asked for; a result of 0
  // therefore means standard speed was set, not a failure.
  return set < 0 ? set : speed;
}

int16_t Driver::TMTouchReset(int32_t session) {
  int16_t error = 0;
  Port* port = ReadyPort(session, error);
  if (port == nullptr) return error;
  return port->master->Reset();
}

int16_t Driver::SearchNet(int32_t session, std::vector<Rom>& found, std::vector<int>* channels) {
  int16_t error = 0;
  Port* port = ReadyPort(session, error);
  // `found` is not cleared on this path and keeps what it held.
  if (port == nullptr) return error;
  // SearchChannels needs a list to fill even when the caller wants no channels.
  std::vector<int> ignored;
  return port->master->SearchChannels(found, channels != nullptr ? *channels : ignored);
}

}  // namespace tmex
