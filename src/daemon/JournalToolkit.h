#pragma once
// The toolkit of a program without a screen: a box becomes one line on
// standard error with its syslog priority in front (sd-daemon(3)), which
// the journal files under that priority; ending is the event loop's quit.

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

  // A problem under its own priority; a note is not said.
  void ShowProblem(const Problem& problem) override;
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
};
