#pragma once
// A settings bar: a horizontal scroll bar whose keys move it the way they
// point (Right and Up raise it, Left and Down lower it, Home and End go to
// its ends), one step per wheel notch, and a focus mark while it has the
// keyboard.

#include <QScrollBar>

class SettingBar final : public QScrollBar {
 public:
  explicit SettingBar(QWidget* parent);

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  int wheelAngle_ = 0;  // what a high-resolution wheel has turned short of a notch
};
