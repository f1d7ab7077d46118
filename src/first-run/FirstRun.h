#pragma once
// The first start from the menu: with no QM471ini.txt in the folder, a small
// window looks for adapters and the DS2450s on them, writes the file for the
// one the user picks, and hands over to the monitor.

#include <QWidget>
#include <vector>

#include "scan/Scan.h"

class QLabel;
class QListWidget;
class QPushButton;

class FirstRunWindow final : public QWidget {
 public:
  // `ports`: where it looks (the machine's own, unless a test says).
  explicit FirstRunWindow(tmex::Driver& driver, scan::Ports ports = {});

  // Looks again on every adapter; the window stays usable meanwhile.
  void Look();
  // The file has been written: the monitor is to start.
  bool Written() const { return written_; }

  QLabel* status;
  QListWidget* converters;
  QPushButton* lookAgain;
  QPushButton* use;
  QPushButton* closeButton;

 private:
  void Use();

  tmex::Driver& driver_;
  scan::Ports ports_;
  std::vector<scan::Found> found_;
  bool looking_ = false;
  bool written_ = false;
};

// What to check when nothing was found, in words a person can act on.
extern const char* const kNothingFound;
