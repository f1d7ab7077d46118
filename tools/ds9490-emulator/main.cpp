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

#include <QCoreApplication>

#include "UsbBed.h"
#include "common/CommandLine.h"

extern char** environ;

namespace {
// A signal handler may portably do little more than set such a flag; the loop at the end of main
// polls it.
volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }

const char* const kTitle =
    "Emulates a DS9490 (DS2490) USB 1-Wire adapter with one DS2450 on its net, as a\n"
    "mock USB device on a umockdev test bed. COMMAND runs in the test bed (its libusb\n"
    "finds the adapter) and the emulator ends with it; without one it answers until\n"
    "interrupted. It restarts itself under umockdev's preload library if needed.\n\n";
}  // namespace

// Exit codes: 2 for a bad command line, 1 when the preload or the test bed fails, 127 when the
// command cannot be started, otherwise the command's own result, or 0 after an interrupt.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string program = QCoreApplication::applicationName().toStdString();
  emulator::CommandLine line;
  if (const std::string error = emulator::ParseCommandLine(emulator::Adapter::kDs9490, {argv + 1, argv + argc}, line);
      !error.empty()) {
    std::cerr << program << ": " << error << " (see --help)\n";
    return 2;
  }
  if (line.help) {
    std::cout << kTitle << emulator::HelpText(emulator::Adapter::kDs9490, program);
    return 0;
  }
  if (line.version) {
    std::cout << program << " " << emulator::kVersion << "\n";
    return 0;
  }
  // Must come before the bed, which needs the preload library. A restart runs main again from the
  // top, so help and version are answered first, without one.
  if (std::string preloadError; !emulator::UsbBed::EnsurePreloaded(argv, preloadError)) {
    std::cerr << program << ": " << preloadError << "\n";
    return 1;
  }
  const emulator::Options& options = line.options;
  std::vector<std::string> command = line.command;
  emulator::UsbBed bed(options);
  std::string startError;
  if (!bed.Start(startError)) {
    std::cerr << program << ": " << startError << "\n";
    return 1;
  }
  if (!command.empty()) {
    std::vector<char*> childArgv;
    // The pointers lead into the strings of `command`, which must stay unchanged until the spawn;
    // the null after them ends the list.
    for (std::string& a : command) childArgv.push_back(a.data());
    childArgv.push_back(nullptr);
    pid_t pid = 0;
    // Returns the error number itself, not -1. `environ` is read here, after Start, so the command
    // inherits the test bed's environment.
    if (posix_spawnp(&pid, childArgv[0], nullptr, nullptr, childArgv.data(), environ) != 0) {
      std::cerr << program << ": cannot run " << command[0] << "\n";
      return 127;
    }
    int status = 0;
    // Without the retry an interrupted wait would leave `status` at 0, which reads as success.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (options.trace) std::cerr << "USB transfers " << bed.Transfers() << "\n";
    // A command killed by a signal is reported as shells do it: SIGTERM (15) gives 143.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  // Set only when there is no command; with one, main sits in waitpid and does not look at the
  // flag.
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  // std::endl flushes, so a program reading this through a pipe gets the line before the wait
  // begins.
  std::cout << "UMOCKDEV_DIR=" << std::getenv("UMOCKDEV_DIR") << std::endl;
  while (stopRequested == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (options.trace) std::cerr << "USB transfers " << bed.Transfers() << "\n";
  return 0;
}
