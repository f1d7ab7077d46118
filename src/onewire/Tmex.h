#pragma once
// The eight 1-Wire driver operations the program calls, with their widths,
// and the block touch the service's transaction uses. The program entry
// binds this to the driver in platform/tmex.

#include <cstdint>

class TmexApi {
 public:
  virtual ~TmexApi() = default;
  virtual int32_t TMExtendedStartSession(int16_t portNum, int16_t portType, int32_t reserved) = 0;
  virtual int16_t TMSetup(int32_t session) = 0;
  virtual int16_t TMValidSession(int32_t session) = 0;
  virtual int16_t TMEndSession(int32_t session) = 0;
  // romWords: eight words, one ROM byte each, family code first.
  virtual int16_t TMRom(int32_t session, void* stateBuffer, int16_t* romWords) = 0;
  virtual int16_t TMStrongAccess(int32_t session, void* stateBuffer) = 0;
  virtual int16_t TMTouchByte(int32_t session, int16_t byte) = 0;
  virtual int16_t TMTouchReset(int32_t session) = 0;
  // `count` bytes touched in turn, each replaced by what it read back; the
  // count, or the failure of the first byte that failed. Byte by byte unless
  // the binding's driver moves a block in one exchange.
  virtual int16_t TMBlockTouch(int32_t session, uint8_t* bytes, int16_t count) {
    for (int16_t i = 0; i < count; ++i) {
      const int16_t read = TMTouchByte(session, bytes[i]);
      if (read < 0) return read;
      bytes[i] = static_cast<uint8_t>(read);
    }
    return count;
  }
  // The speed of the session's resets and slots from now on, 0 standard or
  // 2 overdrive: that speed, or negative where the driver does not have it.
  virtual int16_t TMOneWireCom(int32_t, int16_t speed) { return speed == 0 ? int16_t{0} : int16_t{-17}; }
  // A reset, then the block if something answered it (1 or 2): the reset's
  // result, or a failure. One exchange where the driver can.
  virtual int16_t TMResetBlock(int32_t session, uint8_t* bytes, int16_t count) {
    const int16_t reset = TMTouchReset(session);
    if (reset != 1 && reset != 2) return reset;
    const int16_t touched = TMBlockTouch(session, bytes, count);
    return touched < 0 ? touched : reset;
  }
};
