#pragma once
// The command line the serial emulator programs share: parse the options,
// open the pseudo-terminal, print its path, answer until interrupted.

#include <functional>
#include <memory>

#include "CommandLine.h"
#include "PtyEmulator.h"

namespace emulator {

using MakeEmulator = std::function<std::unique_ptr<PtyEmulator>(const CommandLine& line)>;

int EmulatorMain(int argc, char** argv, Adapter adapter, const char* title, const MakeEmulator& make);

}  // namespace emulator
