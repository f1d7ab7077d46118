#pragma once
// A driver in front of another, for a test that watches or bends some of
// its calls: the eight operations go to `next`; the block calls stay the
// interface's own, made of them, so that a subclass sees every byte unless
// it forwards those too.

#include "onewire/Tmex.h"

class ForwardingTmex : public TmexApi {
 public:
  explicit ForwardingTmex(TmexApi& next) : next_(next) {}

  int32_t TMExtendedStartSession(int16_t p, int16_t t, int32_t r) override { return next_.TMExtendedStartSession(p, t, r); }
  int16_t TMSetup(int32_t h) override { return next_.TMSetup(h); }
  int16_t TMValidSession(int32_t h) override { return next_.TMValidSession(h); }
  int16_t TMEndSession(int32_t h) override { return next_.TMEndSession(h); }
  int16_t TMRom(int32_t h, void* b, int16_t* w) override { return next_.TMRom(h, b, w); }
  int16_t TMStrongAccess(int32_t h, void* b) override { return next_.TMStrongAccess(h, b); }
  int16_t TMTouchByte(int32_t h, int16_t byte) override { return next_.TMTouchByte(h, byte); }
  int16_t TMTouchReset(int32_t h) override { return next_.TMTouchReset(h); }

 protected:
  TmexApi& next_;
};
