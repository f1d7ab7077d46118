#pragma once
// The real main window on the scripted driver and the recording toolkit,
// started up in a temporary working directory that holds a good
// configuration file (unless the test says otherwise).

#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTextBlock>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "FakeClock.h"
#include "TempWorkDir.h"
#include "FakeConverter.h"
#include "FakeTmex.h"
#include "RecordingToolkit.h"
#include "app/StartUp.h"
#include "ui/QM471u1.h"

// A memo's lines; an empty memo has none.
inline std::vector<std::string> MemoLines(const QPlainTextEdit* memo) {
  std::vector<std::string> lines;
  if (memo->document()->isEmpty()) return lines;
  for (QTextBlock b = memo->document()->begin(); b.isValid(); b = b.next()) {
    lines.push_back(b.text().toStdString());
  }
  return lines;
}

// The readings part of a log line: the four numbers, each with its tab.
inline std::string Readings(const std::string& line) { return line.substr(0, line.find_first_of("SML")); }

// The program's main window while it runs, if there is one.
inline TQM471f1* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* form = dynamic_cast<TQM471f1*>(w)) return form;
  }
  return nullptr;
}

// The message box a person sees: the one being waited for, else the oldest
// of those left open while the window runs.
inline QMessageBox* OpenBox() {
  if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) return box;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (box != nullptr && box->isVisible()) return box;
  }
  return nullptr;
}

// While the real program runs: accepts every message box as it comes up and
// keeps its text; `watch` runs at every look.
class BoxCloser {
 public:
  explicit BoxCloser(std::function<void()> watch = {}) {
    QObject::connect(&timer_, &QTimer::timeout, [this, watch] {
      if (watch) watch();
      if (auto* box = OpenBox()) {
        boxes << box->text();
        box->accept();
      }
    });
    timer_.start(20);
  }
  QStringList boxes;

 private:
  QTimer timer_;
};

class WindowFixture : public ::testing::Test {
 protected:
  void Create(bool withIni = true, const std::string& version = "aca 5 Mar 05") {
    if (withIni) dir.WriteIni();
    converter.Attach(tmex);
    window = std::make_unique<TQM471f1>(tmex, ui, clock);
    FormCreate(*window, version);
  }
  // Driver calls and boxes since the last call.
  Journal Take() {
    Journal out = journal;
    journal.clear();
    return out;
  }
  std::vector<std::string> Log() const { return MemoLines(window->Memo1()); }

  TempWorkDir dir{"window"};
  Journal journal;
  FakeTmex tmex{journal};
  RecordingToolkit ui{journal};
  FakeClock clock;
  FakeConverter converter;  // the converter behind the scripted driver
  std::unique_ptr<TQM471f1> window;
};
