#pragma once
// An emulator's net for the service's cycle: several DS2450s on it.

#include "BenchSupport.h"
#include "common/Options.h"

// The emulator's net with `converters` DS2450s, the demo converter first,
// all on the inputs the benches check.
inline void NetOf(emulator::Options& options, int converters) {
  options.inputs = {1.01, 2.01, 3.01, 4.01};
  for (int i = 1; i < converters; ++i) options.converters.push_back({RomNumber(i), options.inputs});
}
