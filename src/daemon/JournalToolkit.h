#pragma once
// The toolkit of a program without a screen: a box becomes one line on
// standard error, with its syslog priority in front (sd-daemon(3)) where
// standard error is the journal, which files it under that priority, and
// plain elsewhere (a terminal); ending is the event loop's quit.

#include <functional>
#include <string>

#include "core/Toolkit.h"

class JournalToolkit final : public Toolkit {
 public:
  // What a line in the journal is, by its priority prefix.
  static constexpr const char* kError = "<3>";
  static constexpr const char* kWarning = "<4>";
  static constexpr const char* kInfo = "<6>";

  // One line: carriage returns and line ends, which a box shows as breaks,
  // and every other control character become blanks.
  static std::string OneLine(const std::string& text);
  // The prefix of a problem's priority.
  static const char* Prefix(Problem::Priority priority);
  static void Say(const char* priority, const std::string& text);
  // Standard error is the journal's stream (JOURNAL_STREAM names it).
  static bool ToJournal();

  // A problem under its own priority; a note is not said. A driver step's
  // failure has what `explain` says of it beside its code.
  void ShowProblem(const Problem& problem) override;
  void Explain(std::function<std::string(const Problem&)> explain) { explain_ = std::move(explain); }
  void ShowMessage(const std::string& text) override { Say(kError, text); }
  void ShowError(const std::string& text) override { Say(kError, text + "."); }
  void ProcessMessages() override;
  void Terminate() override;
  bool Terminated() const override { return terminated_; }
  void SetTitle(const std::string& title) override { title_ = title; }
  std::string Title() const override { return title_; }

 private:
  bool terminated_ = false;
  std::string title_;
  std::function<std::string(const Problem&)> explain_;
};
