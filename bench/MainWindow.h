#pragma once
// The program's main window while it runs, if there is one.

#include <QApplication>

#include "ui/QM471u1.h"

inline TQM471f1* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* form = dynamic_cast<TQM471f1*>(w)) return form;
  }
  return nullptr;
}
