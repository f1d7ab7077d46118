#pragma once
// Toolkit seam for tests: boxes are recorded in the journal and return at
// once; the pump and the boxes can run a callback.

#include <functional>

#include "Journal.h"
#include "core/Toolkit.h"

class RecordingToolkit : public Toolkit {
 public:
  explicit RecordingToolkit(Journal& journal) : journal_(journal) {}

  std::vector<std::string> messages;
  std::vector<std::string> errors;
  int pumps = 0;
  std::function<void()> onPump;
  std::function<void(const std::string&)> onMessage;

  void ShowMessage(const std::string& text) override {
    journal_.push_back("Box: " + text);
    messages.push_back(text);
    if (onMessage) onMessage(text);
  }
  void ShowError(const std::string& text) override {
    journal_.push_back("Error: " + text + ".");
    errors.push_back(text + ".");
  }
  void ProcessMessages() override {
    journal_.push_back("Pump");
    ++pumps;
    if (onPump) onPump();
  }
  void Terminate() override { terminated_ = true; }
  bool Terminated() const override { return terminated_; }
  void SetTitle(const std::string& title) override { title_ = title; }
  std::string Title() const override { return title_; }

 private:
  Journal& journal_;
  bool terminated_ = false;
  std::string title_ = "qm471";
};
