#pragma once
// users_file's logins checked by the system's crypt library on a thread of
// their own, so that a costly hash never holds the threads that answer.
// A login found right before is known again by a fast digest of its own
// (SHA-256 crypt under a salt made at start, never the password), so a
// page that asks every second pays for its hash once. An unknown name costs
// what a wrong password does: it is checked against the first user's hash.
// Nothing waits for a hash to end: once Stop returns no check reports, and
// a hash still running ends with the process.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace http {

class Logins {
 public:
  // At most this many logins waiting from one address (the same login
  // asked again waits for the one check); more are refused.
  static constexpr std::size_t kWaitingPerAddress = 8;
  // The right logins known again, the newest kept.
  static constexpr std::size_t kKnownMost = 64;

  enum class Verdict { kRight, kWrong, kStopped };
  using Done = std::function<void(Verdict)>;

  explicit Logins(std::vector<std::pair<std::string, std::string>> users);
  ~Logins();
  Logins(const Logins&) = delete;
  Logins& operator=(const Logins&) = delete;

  // True when this name and password were found right before.
  bool Known(const std::string& name, const std::string& password) const;
  // The check queued: `queued` is called at once, before `done` can be;
  // `done` once, on the checker's thread (or by Stop with kStopped). False
  // when `address` has too many waiting, or the checks have stopped.
  bool Check(const std::string& name, const std::string& password, const std::string& address,
             const std::function<void()>& queued, Done done);
  // Every check still waiting, and the one running, told kStopped; none
  // reports after this.
  void Stop();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace http
