#pragma once
// The toolkit seam bound to Qt.

#include <QObject>
#include <string>

#include "core/Toolkit.h"

class QtToolkit final : public QObject, public Toolkit {
 public:
  QtToolkit();

  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ProcessMessages() override;
  void Terminate() override;
  bool Terminated() const override { return terminated_; }
  void SetTitle(const std::string& title) override { title_ = title; }
  std::string Title() const override { return title_; }

  // The box text as the window library shows it: a carriage return, alone
  // or before a line feed, breaks the line.
  static QString DisplayText(const std::string& text);

 private:
  enum class Icon { None, Error };
  void ShowBox(const std::string& text, Icon icon);
  void QuitWhenBackInMainLoop();

  std::string title_;
  bool terminated_ = false;
  int nested_ = 0;  // open boxes and running pumps
};
