/*
 * Runs a pseudo-terminal emulator as a command-line program: it parses the options, lets the
 * caller's factory build the emulator, and waits for SIGINT or SIGTERM. The exit code is 2 for bad
 * options or no emulator, 1 for a failed start, and 0 for help or a normal stop.
 */
#include "EmulatorMain.h"

#include <csignal>
#include <iostream>
#include <thread>

namespace emulator {
namespace {
// A signal handler may portably do little more than set a flag of this type; the main loop polls
// it every 50 ms.
volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }
}  // namespace

int EmulatorMain(int argc, char** argv, const char* title, const char* ownHelp, const MakeEmulator& make) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::cout << "Usage: " << argv[0] << " [options]\n" << title
                << "\nPrints the pseudo-terminal's path, then answers on it until interrupted.\n\n"
                << kOptionsHelp << ownHelp;
      return 0;
    }
  }
  Options options;
  std::vector<std::string> rest;
  std::string error = ParseOptions(args, options, &rest);
  std::unique_ptr<PtyEmulator> emulator;
  // Skipped after a parse error, so the null check below reports both kinds of failure.
  if (error.empty()) emulator = make(options, rest, error);
  if (!emulator) {
    std::cerr << argv[0] << ": " << error << " (see --help)\n";
    return 2;
  }
  if (!emulator->Start(error)) {
    std::cerr << argv[0] << ": " << error << "\n";
    return 1;
  }
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  // std::endl flushes, so a program reading the path through a pipe gets it at once.
  std::cout << emulator->Path() << std::endl;
  while (stopRequested == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  emulator->Stop();
  std::cerr << "bytes in " << emulator->BytesIn() << ", out " << emulator->BytesOut() << "\n";
  return 0;
}

}  // namespace emulator
