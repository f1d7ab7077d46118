#pragma once
// The tools' command lines, through QCommandLineParser: every option
// declared, anything else (an unknown option, a missing value, an extra
// argument, an option that does nothing here) an error in one line.

#include <string>
#include <vector>

#include "Options.h"
#include "core/Version.h"

namespace emulator {

enum class Adapter { kDs9097U, kDs9097E, kDs9490, kDs2482 };

struct CommandLine {
  Options options;
  int lineLimit = 0;                 // the DS9097U's --line-limit
  std::vector<std::string> command;  // the test beds' (DS9490, DS2482) COMMAND after --
  bool help = false;
  bool version = false;
};

// Arguments as after the program's name. Empty, or what is wrong.
std::string ParseCommandLine(Adapter adapter, const std::vector<std::string>& args, CommandLine& line);
// The --help text of an emulator.
std::string HelpText(Adapter adapter, const std::string& program);

inline constexpr const char* kVersion = kQm471Version;

}  // namespace emulator
