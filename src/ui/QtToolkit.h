#pragma once
// The toolkit seam bound to Qt.

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <string>
#include <vector>

#include "core/Toolkit.h"

class QtToolkit final : public QObject, public Toolkit {
 public:
  QtToolkit();
  ~QtToolkit() override;

  // From now on a box is shown and left open while its caller goes on at
  // once; it stays until the user closes it, and a text that is open is not
  // opened a second time. Before (start-up), the caller waits for the box.
  void LeaveBoxesOpen() { leaveOpen_ = true; }
  // The boxes left open and not yet closed, oldest first.
  std::vector<QMessageBox*> OpenBoxes() const;

  // The end asked from outside (a signal): as Terminate, and every box,
  // the one being waited for too, closes now; none opens after it.
  void EndNow();

  void ShowMessage(const std::string& text) override;
  void ShowError(const std::string& text) override;
  void ProcessMessages() override;
  void Terminate() override;
  bool Terminated() const override { return terminated_; }
  void SetTitle(const std::string& title) override { title_ = title; }
  std::string Title() const override { return title_; }
  bool BoxOpen(const std::string& text, bool error) const override;

  // The box text as the window library shows it: a carriage return, alone
  // or before a line feed, breaks the line.
  static QString DisplayText(const std::string& text);

 private:
  enum class Icon { None, Error };
  void ShowBox(const std::string& text, Icon icon);
  void QuitWhenBackInMainLoop();

  std::string title_;
  bool terminated_ = false;
  bool leaveOpen_ = false;
  bool ending_ = false;
  int nested_ = 0;  // boxes waited for and running pumps
  std::vector<QPointer<QMessageBox>> open_;
  std::vector<QPointer<QMessageBox>> waited_;  // innermost last
};
