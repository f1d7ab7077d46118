/*
 * Gives a test its own empty current directory while the object lives, so that files opened by
 * relative name land there, and deletes it with its contents afterwards.
 */
#pragma once
// A working directory of the test's own, made empty and left again.

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

class TempWorkDir {
 public:
  explicit TempWorkDir(const std::string& tag) {
    saved_ = std::filesystem::current_path();
    // The process id keeps test processes running at once apart, and the counter keeps apart
    // several objects of one process.
    dir_ = std::filesystem::temp_directory_path() /
           ("qm471-" + tag + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~TempWorkDir() {
    std::filesystem::current_path(saved_);
    std::filesystem::remove_all(dir_);
  }
  void WriteIni(const std::string& port = "2", const std::string& type = "5",
                const std::string& id = "7F000000001B4A20") {
    std::ofstream("QM471ini.txt", std::ios::binary)
        << "aaQM471ini.txt file\r\n" << port << " port\r\n" << type << " type\r\nIDA:" << id << "\r\n";
  }

 private:
  static inline int counter_ = 0;
  std::filesystem::path saved_, dir_;
};
