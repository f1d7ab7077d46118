/*
 * Puts a umockdev test bed in place for one ioctl handler, then keeps the process alive while that
 * handler answers. EnsurePreloaded comes first, since it may replace the whole process; Begin then
 * makes bed_ and handler_, which AddServed, InBed and OpenToEveryone rely on. RunInBed touches no
 * bed itself: it waits for a child command or, without one, for a stop signal.
 */
#include "TestBed.h"

#include <spawn.h>
#include <sys/wait.h>
#include <umockdev.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <thread>

extern char** environ;

namespace emulator {
namespace {
constexpr const char* kPreloadLibrary = "libumockdev-preload.so.0";
// The signal handler only sets this flag, which is all it may do without risk at an arbitrary
// moment; RunInBed's loop notices it within about 50 ms.
volatile std::sig_atomic_t stopRequested = 0;
void RequestStop(int) { stopRequested = 1; }
}  // namespace

TestBed::~TestBed() {
  if (handler_ != nullptr) g_object_unref(handler_);
  if (bed_ != nullptr) g_object_unref(bed_);
}

bool TestBed::Preloaded() {
  // RTLD_NOLOAD gives a handle only if the library is already in the process. That handle counts
  // as a reference, so the dlclose drops just this one and the library stays loaded.
  void* loaded = ::dlopen(kPreloadLibrary, RTLD_LAZY | RTLD_NOLOAD);
  if (loaded != nullptr) ::dlclose(loaded);
  return loaded != nullptr;
}

bool TestBed::EnsurePreloaded(char** argv, std::string& error) {
  if (Preloaded()) return true;
  const char* old = std::getenv("LD_PRELOAD");
  if (old != nullptr && std::strstr(old, kPreloadLibrary) != nullptr) {
    // Named already, so this is the restart and ld.so did not find it.
    error = std::string("umockdev's preload library ") + kPreloadLibrary +
            " is missing: install the package umockdev (sudo apt install umockdev)";
    return false;
  }
  std::string preload = kPreloadLibrary;
  // Earlier preloads are kept behind umockdev's: "libx.so" becomes
  // "libumockdev-preload.so.0:libx.so".
  if (old != nullptr && *old != '\0') preload += std::string(":") + old;
  ::setenv("LD_PRELOAD", preload.c_str(), 1);
  ::execv("/proc/self/exe", argv);
  error = std::string("cannot restart under umockdev: ") + std::strerror(errno);
  return false;
}

bool TestBed::Begin(std::string& error) {
  if (!Preloaded()) {
    error = "umockdev's preload library is not loaded: run under umockdev-wrapper";
    return false;
  }
  bed_ = umockdev_testbed_new();
  handler_ = umockdev_ioctl_base_new();
  return true;
}

bool TestBed::AddServed(const std::string& record, const std::string& node, std::string& error) {
  GError* e = nullptr;
  // The || stops at the first failure, so `e` is set by one call at most and is freed once.
  if (!umockdev_testbed_add_from_string(bed_, record.c_str(), &e) ||
      !umockdev_testbed_attach_ioctl(bed_, node.c_str(), handler_, &e)) {
    error = std::string("cannot serve the mock ") + node + ": " + e->message;
    g_error_free(e);
    return false;
  }
  return true;
}

std::string TestBed::InBed(const std::string& node) const {
  gchar* root = umockdev_testbed_get_root_dir(bed_);
  std::string path = std::string(root) + node;
  g_free(root);
  return path;
}

void TestBed::OpenToEveryone() {
  namespace fs = std::filesystem;
  gchar* rootText = umockdev_testbed_get_root_dir(bed_);
  const fs::path root = rootText;
  g_free(rootText);
  std::error_code ignored;
  // The root goes first, because the iterator below yields only what lies under it.
  fs::permissions(root, fs::perms::all, fs::perm_options::add, ignored);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root, ignored)) {
    fs::permissions(entry.path(), fs::perms::all, fs::perm_options::add, ignored);
  }
}

int RunInBed(const std::string& program, std::vector<std::string> command, const std::function<void()>& atEnd) {
  if (!command.empty()) {
    std::vector<char*> childArgv;
    for (std::string& a : command) childArgv.push_back(a.data());
    childArgv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, childArgv[0], nullptr, nullptr, childArgv.data(), environ) != 0) {
      std::cerr << program << ": cannot run " << command[0] << "\n";
      return 127;
    }
    int status = 0;
    // A signal can interrupt the wait; without the retry, `status` would still be 0 and read as a
    // clean exit.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    atEnd();
    // As shells do it: a child that exits with 3 gives 3, one killed by SIGKILL (9) gives 128 + 9
    // = 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::signal(SIGINT, RequestStop);
  std::signal(SIGTERM, RequestStop);
  std::cout << "UMOCKDEV_DIR=" << std::getenv("UMOCKDEV_DIR") << std::endl;
  while (stopRequested == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  atEnd();
  return 0;
}

}  // namespace emulator
