// ds9490-emulator: a DS9490 USB adapter (DS2490) with a DS2450 behind it,
// on a umockdev test bed, so that the real libusb in this process or in a
// command started from it finds it. With a command after --, runs it in the
// test bed and ends with it; without one, answers until interrupted.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <thread>

#include "UsbBed.h"

extern char** environ;

namespace {
volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

const char* const kHelp =
    "Usage: ds9490-emulator [options] [-- COMMAND [ARGS...]]\n"
    "Emulates a DS9490 (DS2490) USB 1-Wire adapter with one DS2450 on its net, as a\n"
    "mock USB device on a umockdev test bed. COMMAND runs in the test bed (its libusb\n"
    "finds the adapter) and the emulator ends with it; without one it answers until\n"
    "interrupted. It restarts itself under umockdev's preload library if needed.\n"
    "--silent-after, --garble-after, --power-cycle-at and --away-at are the serial\n"
    "emulators' and are not used here.\n\n";
}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::vector<std::string> command;
  if (const auto dash = std::find(args.begin(), args.end(), "--"); dash != args.end()) {
    command.assign(dash + 1, args.end());
    args.erase(dash, args.end());
  }
  for (const std::string& arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::cout << kHelp << emulator::kOptionsHelp;
      return 0;
    }
  }
  if (std::string preloadError; !emulator::UsbBed::EnsurePreloaded(argv, preloadError)) {
    std::cerr << argv[0] << ": " << preloadError << "\n";
    return 1;
  }
  emulator::Options options;
  const std::string error = emulator::ParseOptions(args, options);
  if (!error.empty()) {
    std::cerr << argv[0] << ": " << error << " (see --help)\n";
    return 2;
  }
  emulator::UsbBed bed(options);
  std::string startError;
  if (!bed.Start(startError)) {
    std::cerr << argv[0] << ": " << startError << "\n";
    return 1;
  }
  if (!command.empty()) {
    std::vector<char*> childArgv;
    for (std::string& a : command) childArgv.push_back(a.data());
    childArgv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, childArgv[0], nullptr, nullptr, childArgv.data(), environ) != 0) {
      std::cerr << argv[0] << ": cannot run " << command[0] << "\n";
      return 127;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    std::cerr << "USB transfers " << bed.Transfers() << "\n";
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  std::cout << "UMOCKDEV_DIR=" << std::getenv("UMOCKDEV_DIR") << std::endl;
  while (stopRequested == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::cerr << "USB transfers " << bed.Transfers() << "\n";
  return 0;
}
