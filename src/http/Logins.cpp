/*
 * Checks logins one after another on a detached thread and reports each result through callbacks.
 * Check queues a job, or joins one already there for the same login; the checker takes the front
 * job, hashes without the lock, then keeps a right login's digest, which Known compares later, and
 * calls the job's callbacks. Both sides share one State under one mutex. The callbacks run with
 * that mutex held, so they must not call back into the same Logins.
 */
#include "http/Logins.h"

#include <crypt.h>
#include <sys/random.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace http {
namespace {

// crypt's alphabet, for the digest's salt.
constexpr char kSaltChars[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

std::string DigestSetting() {
  unsigned char random[16]{};
  std::size_t got = 0;
  while (got < sizeof random) {
    // getrandom may give fewer bytes than asked, or -1; only what arrived is counted, and the next
    // turn asks for the rest.
    const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  std::string setting = "$5$rounds=1000$";
  // 256 is a multiple of 64, so each character is equally likely: byte 200 gives index 8, which is
  // '6'.
  for (unsigned char c : random) setting += kSaltChars[c % 64];
  return setting + "$";
}

// A hash compared in full, whatever differs.
bool Same(const char* made, const std::string& hash) {
  // crypt_r reports failure by null or by a text that begins with '*'. Equal lengths also keep the
  // loop inside both texts.
  if (made == nullptr || made[0] == '*' || std::strlen(made) != hash.size()) return false;
  unsigned char differs = 0;
  for (std::size_t i = 0; i < hash.size(); ++i) differs |= static_cast<unsigned char>(made[i] ^ hash[i]);
  return differs == 0;
}

struct Job {
  std::string name, password, hash, address;
  bool known = false;  // a name of users_file
  std::vector<Logins::Done> done;  // the requests that wait for it
};

// A plain fill could be optimised away, explicit_bzero is not. The string keeps its length.
void Forget(std::string& secret) { explicit_bzero(secret.data(), secret.size()); }

}  // namespace

// users and digestSetting are set before the checker starts and only read afterwards, so Digest
// may run without the lock; the other members change under mutex.
struct Logins::State {
  std::vector<std::pair<std::string, std::string>> users;
  std::string digestSetting = DigestSetting();
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::deque<Job> waiting;
  // Kept here while its hash is made, so that Check can join it and Stop can answer it.
  std::optional<Job> running;
  // Jobs waiting or running for each address; requests that join a job are not counted.
  std::map<std::string, std::size_t> perAddress;
  std::deque<std::string> known;  // name, NUL, digest
  bool stopped = false;

  std::string Digest(const std::string& name, const std::string& password) const {
    crypt_data data{};
    const char* made = ::crypt_r(password.c_str(), digestSetting.c_str(), &data);
    std::string digest = name + '\0' + (made != nullptr ? made : "*");
    explicit_bzero(&data, sizeof data);
    return digest;
  }

  void Release(const Job& job) {
    if (--perAddress[job.address] == 0) perAddress.erase(job.address);
  }
};

Logins::Logins(std::vector<std::pair<std::string, std::string>> users) : state_(std::make_shared<State>()) {
  state_->users = std::move(users);
  // The checker holds the state, not this object: it may outlive it.
  std::thread([state = state_] {
    std::unique_lock lock(state->mutex);
    for (;;) {
      state->wake.wait(lock, [&] { return state->stopped || !state->waiting.empty(); });
      if (state->stopped) return;
      state->running = std::move(state->waiting.front());
      state->waiting.pop_front();
      Job& job = *state->running;
      // Copied, since Stop may destroy the running job while the lock is released.
      const std::string password = job.password, hash = job.hash, name = job.name;
      const bool known = job.known;
      lock.unlock();
      crypt_data data{};
      // The hash is made before `known` is looked at, so an unknown name costs the same and stays
      // wrong even with the first user's password.
      const bool right = Same(::crypt_r(password.c_str(), hash.c_str(), &data), hash) && known;
      explicit_bzero(&data, sizeof data);
      const std::string digest = right ? state->Digest(name, password) : std::string();
      std::string forget = password;
      Forget(forget);
      lock.lock();
      // Stop has reset `running`, so `job` refers to nothing any more and must not be touched
      // below this check.
      if (state->stopped) return;  // Stop told it already
      if (right) {
        state->known.push_back(digest);
        if (state->known.size() > kKnownMost) state->known.pop_front();
      }
      state->Release(job);
      Forget(job.password);
      // The lock is held from here through the reset, so no request can join a job whose callbacks
      // have already been called.
      for (const Done& done : job.done) done(right ? Verdict::kRight : Verdict::kWrong);
      state->running.reset();
    }
  }).detach();
}

Logins::~Logins() { Stop(); }

bool Logins::Known(const std::string& name, const std::string& password) const {
  std::lock_guard lock(state_->mutex);
  if (state_->known.empty()) return false;
  const std::string digest = state_->Digest(name, password);
  return std::find(state_->known.begin(), state_->known.end(), digest) != state_->known.end();
}

bool Logins::Check(const std::string& name, const std::string& password, const std::string& address,
                   const std::function<void()>& queued, Done done) {
  std::lock_guard lock(state_->mutex);
  if (state_->stopped || state_->users.empty()) return false;
  // A page's first requests come at once with the same login: one hash.
  auto same = [&](Job& job) { return job.name == name && job.password == password; };
  Job* asked = state_->running && same(*state_->running) ? &*state_->running : nullptr;
  for (Job& job : state_->waiting) asked = asked == nullptr && same(job) ? &job : asked;
  if (asked != nullptr) {
    asked->done.push_back(std::move(done));
    queued();
    return true;
  }
  std::size_t& waiting = state_->perAddress[address];
  // With eight jobs for this address the ninth is refused and neither callback is called. A new
  // entry starts at 0 and passes, so a refusal leaves no empty entry behind.
  if (waiting >= kWaitingPerAddress) return false;
  ++waiting;
  Job job{name, password, state_->users.front().second, address, false, {}};
  job.done.push_back(std::move(done));
  // The whole list is walked: if a name stands twice, its last hash counts.
  for (const auto& [user, hash] : state_->users) {
    if (user == name) {
      job.hash = hash;
      job.known = true;
    }
  }
  state_->waiting.push_back(std::move(job));
  queued();  // under the lock: `done` cannot come first
  state_->wake.notify_one();
  return true;
}

// Taking the mutex waits for callbacks in progress but not for a hash, which runs unlocked. A
// second call finds `stopped` set and reports nothing twice.
void Logins::Stop() {
  std::lock_guard lock(state_->mutex);
  if (state_->stopped) return;
  state_->stopped = true;
  if (state_->running) {
    for (const Done& done : state_->running->done) done(Verdict::kStopped);
  }
  for (Job& job : state_->waiting) {
    Forget(job.password);
    for (const Done& done : job.done) done(Verdict::kStopped);
  }
  state_->waiting.clear();
  state_->running.reset();
  state_->wake.notify_all();
}

}  // namespace http
