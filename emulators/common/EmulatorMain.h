#pragma once
// The command line the serial emulator programs share: parse the options,
// open the pseudo-terminal, print its path, answer until interrupted.

#include <functional>
#include <memory>
#include <string>

#include "CommandLine.h"
#include "PtyEmulator.h"

namespace emulator {

// An emulator's main under a QCoreApplication: its command line parsed,
// --help (with `title` above the options) and --version answered, else
// `run` with the line and the program's name, giving the exit status.
using RunEmulator = std::function<int(const CommandLine& line, const std::string& program)>;
int WithCommandLine(int argc, char** argv, Adapter adapter, const std::string& title, const RunEmulator& run);

using MakeEmulator = std::function<std::unique_ptr<PtyEmulator>(const CommandLine& line)>;

int EmulatorMain(int argc, char** argv, Adapter adapter, const char* title, const MakeEmulator& make);

}  // namespace emulator
