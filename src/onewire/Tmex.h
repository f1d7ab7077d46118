#pragma once
// The eight 1-Wire driver operations the program calls, with their widths.
// The program entry binds this to the driver in platform/tmex.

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
};
