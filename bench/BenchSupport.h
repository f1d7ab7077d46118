#pragma once
// What the reading benchmarks share: a driver seam that counts calls and a
// toolkit that shows nothing.

#include <string>

#include "onewire/Tmex.h"
#include "core/Toolkit.h"

class CountingTmex final : public TmexApi {
 public:
  explicit CountingTmex(TmexApi& inner) : inner_(inner) {}
  long calls = 0;
  int32_t TMExtendedStartSession(int16_t p, int16_t t, int32_t r) override { ++calls; return inner_.TMExtendedStartSession(p, t, r); }
  int16_t TMSetup(int32_t h) override { ++calls; return inner_.TMSetup(h); }
  int16_t TMValidSession(int32_t h) override { ++calls; return inner_.TMValidSession(h); }
  int16_t TMEndSession(int32_t h) override { ++calls; return inner_.TMEndSession(h); }
  int16_t TMRom(int32_t h, void* b, int16_t* w) override { ++calls; return inner_.TMRom(h, b, w); }
  int16_t TMStrongAccess(int32_t h, void* b) override { ++calls; return inner_.TMStrongAccess(h, b); }
  int16_t TMTouchByte(int32_t h, int16_t v) override { ++calls; return inner_.TMTouchByte(h, v); }
  int16_t TMTouchReset(int32_t h) override { ++calls; return inner_.TMTouchReset(h); }

 private:
  TmexApi& inner_;
};

class SilentToolkit final : public Toolkit {
 public:
  int pumps = 0;
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string&) override {}
  void ProcessMessages() override { ++pumps; }
  void Terminate() override {}
  bool Terminated() const override { return false; }
  void SetTitle(const std::string&) override {}
  std::string Title() const override { return "QM471"; }
};
