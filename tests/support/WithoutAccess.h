#pragma once
// Takes away the right to open a device file as a user's machine would: the
// file's mode goes to 0, and a test running as root (who opens anything)
// runs as nobody while this lives. Both are given back at the end.

#include <sys/stat.h>
#include <unistd.h>

#include <string>

class WithoutAccess {
 public:
  explicit WithoutAccess(std::string path) : path_(std::move(path)) {
    struct stat st{};
    if (::stat(path_.c_str(), &st) == 0) mode_ = st.st_mode & 07777;
    ::chmod(path_.c_str(), 0);
    if (::geteuid() == 0) asNobody_ = ::seteuid(kNobody) == 0;
  }
  ~WithoutAccess() {
    if (asNobody_) (void)::seteuid(0);
    ::chmod(path_.c_str(), mode_);
  }
  WithoutAccess(const WithoutAccess&) = delete;
  WithoutAccess& operator=(const WithoutAccess&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  std::string path_;
  mode_t mode_ = 0600;
  bool asNobody_ = false;
};
