#pragma once
// The monitor's rule for what a reading shows of its problems: a problem
// whose text has already been shown since the last reading that went
// without any problem is not shown again. A lasting fault so gives one box
// per distinct message, and the window stays usable between them. A fault
// that comes and goes gives its box again only a minute after the last one
// was closed (or, for a toolkit without boxes that stay open, said).
// Whatever is shown or held back, the problems of the reading are kept, in
// order, for the reading.

#include <chrono>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/Problem.h"
#include "core/Toolkit.h"

class ProblemBoxes final : public Toolkit {
 public:
  static constexpr std::chrono::minutes kAgainAfter{1};

  ProblemBoxes(Toolkit& inner, MonotonicClock& clock) : inner_(inner), clock_(clock) {}

  void ShowProblem(const Problem& problem) override {
    asked_.push_back(problem);
    if (problem.priority == Problem::Priority::kNote) return;
    if (Due({problem.kind == Problem::Kind::kRangeError, problem.text})) inner_.ShowProblem(problem);
  }
  void ShowMessage(const std::string& text) override { ShowProblem(Problem::Error(Problem::Kind::kOther, text)); }
  void ShowError(const std::string& text) override { ShowProblem(Problem::Error(Problem::Kind::kRangeError, text)); }
  void ProcessMessages() override { inner_.ProcessMessages(); }
  void Terminate() override { inner_.Terminate(); }
  bool Terminated() const override { return inner_.Terminated(); }
  void SetTitle(const std::string& title) override { inner_.SetTitle(title); }
  std::string Title() const override { return inner_.Title(); }
  bool BoxOpen(const std::string& text, bool error) const override { return inner_.BoxOpen(text, error); }

  // After a reading without any problem: every message may be shown again,
  // once its minute has passed.
  void Rearm() { shown_.clear(); }
  // Starts a reading: its problems from now on; a box still open is not
  // closed yet, and its minute has not begun.
  void Mark() {
    asked_.clear();
    const auto now = clock_.Now();
    for (auto& [box, seen] : lastOpen_) {
      if (inner_.BoxOpen(box.second, box.first)) seen = now;
    }
  }
  // Some problem was asked for since Mark, shown or not: a reading that
  // asked for none went without a problem.
  bool AskedSinceMark() const { return !asked_.empty(); }
  // The problems asked for since Mark, shown or not, in order.
  const std::vector<Problem>& SinceMark() const { return asked_; }

 private:
  using Box = std::pair<bool, std::string>;  // an error report's, and its text

  bool Due(const Box& box) {
    if (shown_.count(box) != 0) return false;
    const auto now = clock_.Now();
    const auto last = lastOpen_.find(box);
    if (last != lastOpen_.end() && (inner_.BoxOpen(box.second, box.first) || now - last->second < kAgainAfter)) {
      return false;
    }
    shown_.insert(box);
    lastOpen_[box] = now;
    return true;
  }

  Toolkit& inner_;
  MonotonicClock& clock_;
  std::set<Box> shown_;                               // since the last reading without a problem
  std::map<Box, std::chrono::nanoseconds> lastOpen_;  // when each box was last seen open
  std::vector<Problem> asked_;                        // since Mark
};
