/*
 * Each call made through the TmexApi interface goes on with its arguments unchanged to one
 * tmex::Driver, and the driver's result comes back as it is. Code written against the interface
 * thus needs no knowledge of the driver's class. TraitsOf stands apart from this path: it asks the
 * adapter table and touches no driver.
 */
#pragma once
// Binds the program's view of the driver to the driver itself.

#include "ds2450/Net.h"
#include "onewire/Tmex.h"
#include "tmex/Driver.h"
#include "tmex/adapters/Adapters.h"

class DriverBinding final : public TmexApi {
 public:
  // The driver is held by reference and not owned, so it must outlive this binding.
  explicit DriverBinding(tmex::Driver& driver) : d_(driver) {}

  int32_t TMExtendedStartSession(int16_t portNum, int16_t portType, int32_t reserved) override {
    return d_.TMExtendedStartSession(portNum, portType, reserved);
  }
  int16_t TMSetup(int32_t session) override { return d_.TMSetup(session); }
  int16_t TMValidSession(int32_t session) override { return d_.TMValidSession(session); }
  int16_t TMEndSession(int32_t session) override { return d_.TMEndSession(session); }
  int16_t TMRom(int32_t session, void* stateBuffer, int16_t* romWords) override {
    return d_.TMRom(session, stateBuffer, romWords);
  }
  int16_t TMStrongAccess(int32_t session, void* stateBuffer) override {
    return d_.TMStrongAccess(session, stateBuffer);
  }
  int16_t TMTouchByte(int32_t session, int16_t byte) override {
    return d_.TMTouchByte(session, byte);
  }
  int16_t TMTouchReset(int32_t session) override { return d_.TMTouchReset(session); }
  int16_t TMOneWireCom(int32_t session, int16_t speed) override { return d_.TMOneWireCom(session, speed); }
  int16_t TMBlockTouch(int32_t session, uint8_t* bytes, int16_t count) override {
    return d_.TMBlockTouch(session, bytes, count);
  }
  int16_t TMResetBlock(int32_t session, uint8_t* bytes, int16_t count) override {
    return d_.TMResetBlock(session, bytes, count);
  }

 private:
  tmex::Driver& d_;
};

// What the net's transaction needs to know of the adapter of type `type`,
// as the adapter table gives it.
inline AdapterTraits TraitsOf(int16_t type) {
  const tmex::AdapterType* row = tmex::FindAdapterType(type);
  // A type the table does not list gives a null row. The null test comes first, so such a type
  // gets bytesAsCommands false instead of a null dereference.
  return {.bytesAsCommands = row != nullptr && row->bytesAsCommands};
}
