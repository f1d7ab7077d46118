#pragma once
// A umockdev test bed for an emulated device: its sysfs and /dev entries,
// and a handler that answers the device file's ioctls (and reads and
// writes) in this process, so that the real libraries (libusb, i2c-dev's
// callers) run unchanged against it, here or in a child started from here.
// The process must run with umockdev's preload library.

#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "EmulatorMain.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;

namespace emulator {

class TestBed {
 public:
  TestBed(const TestBed&) = delete;
  TestBed& operator=(const TestBed&) = delete;

  // umockdev's preload library, which the test bed needs, is loaded in this
  // process (not merely named in LD_PRELOAD: ld.so skips one it cannot find).
  static bool Preloaded();
  // Starts this program again under the preload library unless it runs
  // under it already; returns only then (true), or with `error` when the
  // library is missing or the restart failed.
  static bool EnsurePreloaded(char** argv, std::string& error);
  // Where a device file (as /dev/...) lies inside the test bed.
  std::string InBed(const std::string& node) const;
  // Lets every user into the test bed, as sysfs and /dev are on a real
  // machine, so that only a device file's own mode decides.
  void OpenToEveryone();

 protected:
  TestBed() = default;
  ~TestBed();
  // Makes the bed and its handler; false with `error` outside the preload.
  bool Begin(std::string& error);
  // Adds a device from a umockdev record and serves its file `node`.
  bool AddServed(const std::string& record, const std::string& node, std::string& error);

  UMockdevTestbed* bed_ = nullptr;
  UMockdevIoctlBase* handler_ = nullptr;
};

// An emulator's main loop: runs `command` in the test bed and gives its exit
// status, or without one prints UMOCKDEV_DIR and answers until SIGINT or
// SIGTERM. `atEnd` runs before it returns.
int RunInBed(const std::string& program, std::vector<std::string> command, const std::function<void()>& atEnd);

// A test-bed emulator's whole main: its command line (`title` above the
// options in --help), the restart under the preload library, the bed
// started, and RunInBed; with --trace, `counts` at the end on stderr.
template <typename Bed>
int BedEmulatorMain(int argc, char** argv, Adapter adapter, const char* title,
                    const std::function<std::string(const Bed&)>& counts) {
  return WithCommandLine(argc, argv, adapter, title, [&](const CommandLine& line, const std::string& program) {
    if (std::string error; !TestBed::EnsurePreloaded(argv, error)) {
      std::cerr << program << ": " << error << "\n";
      return 1;
    }
    Bed bed(line.options);
    if (std::string error; !bed.Start(error)) {
      std::cerr << program << ": " << error << "\n";
      return 1;
    }
    return RunInBed(program, line.command, [&] {
      if (line.options.trace) std::cerr << counts(bed) << "\n";
    });
  });
}

}  // namespace emulator
