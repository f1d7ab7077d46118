#pragma once
// What the window tells assistive technology (a screen reader over AT-SPI):
// names where the window shows only a number or nothing, the hidden
// controls left out while hidden, and the wink as the activity indicator it
// is, without a state change announced three times a second. No caption
// the window shows changes.

#include <array>
#include <string>

class QAccessibleEvent;
class QLabel;
class QPlainTextEdit;
class QScrollBar;
class QWidget;

namespace accessibility {

// The window's controls that are described.
struct Controls {
  QWidget* window;
  QWidget* help;  // paHelp
  QWidget* wink;  // RadioButton1
  std::array<QLabel*, 4> readings;
  QScrollBar* sensitivity;
  QLabel* sensitivityValue;
  QScrollBar* boundarySM;
  QLabel* boundarySMValue;
  QScrollBar* boundaryML;
  QLabel* boundaryMLValue;
  QPlainTextEdit* log;
  QPlainTextEdit* helpText;
};

// Names, relations and tooltips of the window's controls; once, after the
// layout.
void Describe(const Controls& w);
// A reading label's description and tooltip for its text: "143 counts,
// 2.86 V".
void DescribeReading(QLabel* label, const std::string& text);

// Where the events that pass the wink's filter go: by default the
// platform's assistive technology; tests watch them here.
using EventSink = void (*)(QAccessibleEvent* event);
void PassEventsTo(EventSink sink);

}  // namespace accessibility
