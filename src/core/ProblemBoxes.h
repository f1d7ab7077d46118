#pragma once
// The toolkit as the converter routines and the tick see it: a problem box
// whose text has already been shown since the last reading that went
// without any problem is not shown again. A lasting fault so gives one box
// per distinct message, and the window stays usable between them.

#include <cstdint>
#include <set>
#include <string>

#include "core/Toolkit.h"

class ProblemBoxes final : public Toolkit {
 public:
  explicit ProblemBoxes(Toolkit& inner) : inner_(inner) {}

  void ShowMessage(const std::string& text) override {
    Ask(text);
    if (shown_.insert("M" + text).second) inner_.ShowMessage(text);
  }
  void ShowError(const std::string& text) override {
    Ask(text);
    if (shown_.insert("E" + text).second) inner_.ShowError(text);
  }
  void ProcessMessages() override { inner_.ProcessMessages(); }
  void Terminate() override { inner_.Terminate(); }
  bool Terminated() const override { return inner_.Terminated(); }
  void SetTitle(const std::string& title) override { inner_.SetTitle(title); }
  std::string Title() const override { return inner_.Title(); }

  // After a reading without any problem: every message may be shown again.
  void Rearm() { shown_.clear(); }
  // Starts watching the boxes asked for from now on (a reading's).
  void Mark() {
    mark_ = asked_;
    first_.clear();
  }
  // Some box was asked for since Mark, shown or not: a reading that asked
  // for none went without a problem.
  bool AskedSinceMark() const { return asked_ != mark_; }
  // The text of the first box asked for since Mark, shown or not, or nothing.
  const std::string& FirstSinceMark() const { return first_; }

 private:
  void Ask(const std::string& text) {
    if (asked_++ == mark_) first_ = text;
  }

  Toolkit& inner_;
  std::set<std::string> shown_;
  uint64_t asked_ = 0;
  uint64_t mark_ = 0;
  std::string first_;
};
