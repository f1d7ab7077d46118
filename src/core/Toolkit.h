#pragma once
// What the program asks of its window library beyond widgets. Production
// binds it to Qt; tests bind a recorder.

#include <string>

#include "core/Problem.h"

class Toolkit {
 public:
  virtual ~Toolkit() = default;

  // Box with the text, one OK button, no icon, the application title as
  // caption. During start-up it returns when the user closes the box; once
  // the window runs, at once, the box staying open until the user closes it.
  virtual void ShowMessage(const std::string& text) = 0;
  // The default report for an error that escapes a handler: error icon, the
  // text followed by a full stop, the application title as caption.
  virtual void ShowError(const std::string& text) = 0;
  // A problem as its kind asks: the error report for the range error, a box
  // for the rest; a note is not shown.
  virtual void ShowProblem(const Problem& problem) {
    if (problem.priority == Problem::Priority::kNote) return;
    if (problem.kind == Problem::Kind::kRangeError) {
      ShowError(problem.text);
    } else {
      ShowMessage(problem.text);
    }
  }
  // Handles every event waiting in the queue and returns when none is left.
  virtual void ProcessMessages() = 0;
  // Asks the event loop to end; returns at once. Running handlers and boxes
  // being waited for finish first.
  virtual void Terminate() = 0;
  virtual bool Terminated() const = 0;

  virtual void SetTitle(const std::string& title) = 0;
  virtual std::string Title() const = 0;

  // A box of this text (an error report's when `error`) is open now; a
  // toolkit whose boxes do not stay open has none.
  virtual bool BoxOpen(const std::string& /*text*/, bool /*error*/) const { return false; }
};
