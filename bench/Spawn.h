#pragma once
// A program the benchmarks measure or need beside them, started as a
// process of its own: in a folder, its errors (and, if asked, its output)
// dropped, with some of the environment set.

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

struct SpawnOptions {
  std::filesystem::path dir = {};  // empty: the bench's own
  bool quietOutput = false;
  std::vector<std::pair<std::string, std::string>> env = {};
};

// `args[0]` is looked up on PATH. The child's status 126: the folder
// cannot be entered; 127: the program cannot be run.
inline pid_t Spawn(const std::vector<std::string>& args, const SpawnOptions& options = {}) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  if (!options.dir.empty() && ::chdir(options.dir.c_str()) != 0) _exit(126);
  for (const auto& [name, value] : options.env) ::setenv(name.c_str(), value.c_str(), 1);
  if (options.quietOutput) std::freopen("/dev/null", "w", stdout);
  std::freopen("/dev/null", "w", stderr);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  _exit(127);
}
