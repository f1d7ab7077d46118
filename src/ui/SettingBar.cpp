#include "ui/SettingBar.h"

#include <QPainter>
#include <QWheelEvent>

SettingBar::SettingBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
  // QScrollBar inverts its keys by default, which suits a vertical bar
  // (Down moves the view down) and runs these backwards.
  setInvertedControls(false);
}

// As on the desktop's other horizontal bars: turning the wheel away (up)
// moves the bar left, towards lower values; one step per notch.
void SettingBar::wheelEvent(QWheelEvent* event) {
  const QPoint angle = event->angleDelta();
  wheelAngle_ += angle.y() != 0 ? angle.y() : angle.x();
  const int notches = wheelAngle_ / QWheelEvent::DefaultDeltasPerStep;
  wheelAngle_ -= notches * QWheelEvent::DefaultDeltasPerStep;
  if (notches != 0) setValue(value() - notches * singleStep());
  event->accept();
}

void SettingBar::paintEvent(QPaintEvent* event) {
  QScrollBar::paintEvent(event);
  if (!hasFocus()) return;
  QPainter painter(this);
  QPen pen(palette().color(QPalette::Highlight));
  pen.setWidth(2);
  painter.setPen(pen);
  painter.drawRect(rect().adjusted(1, 1, -1, -1));
}

void SettingBar::focusInEvent(QFocusEvent* event) {
  QScrollBar::focusInEvent(event);
  update();
}

void SettingBar::focusOutEvent(QFocusEvent* event) {
  QScrollBar::focusOutEvent(event);
  update();
}
