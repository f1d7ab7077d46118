/*
 * Runs an emulator program from its arguments to its exit status. WithCommandLine parses, answers
 * --help and --version, or else calls the given function; EmulatorMain gives it Serve, which makes
 * the emulator, starts it and polls a flag that the signal handler sets. Status 2 means a bad
 * command line, 1 a failed start.
 */
#include "EmulatorMain.h"

#include <QCoreApplication>
#include <csignal>
#include <iostream>
#include <thread>

namespace emulator {
namespace {
// A signal handler may do little more than set a flag of this type, so the stopping itself is left
// to Serve, which looks every 50 ms.
volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }
}  // namespace

int WithCommandLine(int argc, char** argv, Adapter adapter, const std::string& title, const RunEmulator& run) {
  QCoreApplication app(argc, argv);
  const std::string program = QCoreApplication::applicationName().toStdString();
  CommandLine line;
  if (const std::string error = ParseCommandLine(adapter, {argv + 1, argv + argc}, line); !error.empty()) {
    std::cerr << program << ": " << error << " (see --help)\n";
    return 2;
  }
  if (line.help) {
    std::cout << title << HelpText(adapter, program);
    return 0;
  }
  if (line.version) {
    std::cout << program << " " << kVersion << "\n";
    return 0;
  }
  return run(line, program);
}

namespace {

// A serial emulator: its pseudo-terminal's path printed, then answered on
// until interrupted.
int Serve(const CommandLine& line, const std::string& program, const MakeEmulator& make) {
  std::unique_ptr<PtyEmulator> emulator = make(line);
  std::string error;
  if (!emulator->Start(error)) {
    std::cerr << program << ": " << error << "\n";
    return 1;
  }
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  // The handlers are in place before the path goes out, so a program that reads it may interrupt
  // at once. endl flushes; a pipe would otherwise hold the line back.
  std::cout << emulator->Path() << std::endl;
  while (stopRequested == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  emulator->Stop();
  if (line.options.trace) std::cerr << "bytes in " << emulator->BytesIn() << ", out " << emulator->BytesOut() << "\n";
  return 0;
}

}  // namespace

int EmulatorMain(int argc, char** argv, Adapter adapter, const char* title, const MakeEmulator& make) {
  const std::string help =
      std::string(title) + "\nPrints the pseudo-terminal's path, then answers on it until interrupted.\n\n";
  return WithCommandLine(argc, argv, adapter, help, [&make](const CommandLine& line, const std::string& program) {
    return Serve(line, program, make);
  });
}

}  // namespace emulator
