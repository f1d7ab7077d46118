#pragma once
// The command line both emulator programs share: parse the options, open
// the pseudo-terminal, print its path, answer until interrupted.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PtyEmulator.h"

namespace emulator {

using MakeEmulator = std::function<std::unique_ptr<PtyEmulator>(
    const Options& options, const std::vector<std::string>& rest, std::string& error)>;

int EmulatorMain(int argc, char** argv, const char* title, const char* ownHelp, const MakeEmulator& make);

}  // namespace emulator
