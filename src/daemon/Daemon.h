#pragma once
// qm471d: the monitor without a window, for a board without a screen.

#include <filesystem>
#include <string>
#include <vector>

class ReadingConsumer;
namespace tmex {
class Driver;
}

// A bad argument, as the other tools say it; and sysexits(3)'s EX_CONFIG,
// which systemd's RestartPreventExitStatus= tells from a fault worth a
// restart.
inline constexpr int kExitUsage = 2;
inline constexpr int kExitConfig = 78;

struct DaemonOptions {
  // Where QM471ini.txt and qm471.conf are (empty: the working folder); the
  // records go to the working folder.
  std::filesystem::path configDir;
  // More that take each reading, after systemd's notifier.
  std::vector<ReadingConsumer*> consumers;
};

// Parses the arguments after the program name. False with `exitStatus` set
// when the program is to end at once (--help, --version, a bad argument),
// having said what it has to on `out` or `err`.
bool ParseDaemonArguments(const std::vector<std::string>& args, DaemonOptions& options,
                          std::string& out, std::string& err, int& exitStatus);

// Start-up, then readings every 300 ms into the record until SIGTERM or
// SIGINT; SIGHUP goes on in a new record file. Needs a QCoreApplication.
// Returns the exit status: 0, or 78 for a refused configuration.
int RunDaemon(tmex::Driver& driver, const DaemonOptions& options);
