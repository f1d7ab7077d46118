#pragma once
// A device that answers the ROM functions and nothing after them: a serial
// number, or a sensor or switch whose functions nothing here uses. Enough to
// put devices of other families on a simulated net.

#include "tmex/net/Slave.h"

namespace tmex::net {

class PlainSlave final : public Slave {
 public:
  using Slave::Slave;

 protected:
  void FunctionStart(Nanos) override { Stream(); }
  void OnByte(uint8_t, Nanos) override {}
  void OnSent(Nanos) override {}
};

}  // namespace tmex::net
