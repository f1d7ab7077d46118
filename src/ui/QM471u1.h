#pragma once
// Unit QM471u1: the main window TQM471f1, its layout, resize rule and the
// handlers of its buttons, scroll bars and timer.

#include <QFrame>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <array>
#include <optional>
#include <string>

#include "core/MonitorState.h"
#include "core/ProblemBoxes.h"
#include "monitor/LogFile.h"
#include "monitor/MonitorView.h"
#include "onewire/Link.h"

class QLabel;

// A panel that shows its caption centred, as the layout's placeholder.
class Panel : public QFrame {
 public:
  using QFrame::QFrame;
  void SetCaption(const QString& caption) { caption_ = caption; update(); }
  QString Caption() const { return caption_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString caption_;
};

class TQM471f1 : public QWidget, public MonitorView {
 public:
  // Title bar and frame height of the design, used where the window system
  // reports no frame (offscreen, or before the window is mapped).
  static constexpr int kDesignFrameHeight = 27;
  static constexpr int kDesignFrameWidth = 8;
  static constexpr int kMemoRule = 203;
  // The window's outer size at start, frame included.
  static constexpr int kDesignOuterWidth = 468;
  static constexpr int kDesignOuterHeight = 408;
  // The log's lines the memo keeps; older ones leave it from the top (the
  // log's file keeps them all).
  static constexpr int kMemoLines = 100000;

  TQM471f1(TmexApi& tmex, Toolkit& toolkit, MonotonicClock& clock);
  ~TQM471f1() override;

  MonitorState& State() { return st_; }
  Toolkit& GetToolkit() { return toolkit_; }

  // Handlers.
  void FormResize();
  void Timer1Timer();
  void buLogClick();
  void ScrollBar1Change();
  void sbSMChange();
  void sbMLChange();
  void buHelpClick();
  void buDoneWithHelpClick();
  void buQuitClick();
  void SetUpAdc();

  // Frame and title bar included.
  int OuterHeight() const;
  // The frame's height as the rule takes it: the window system's once it
  // has reported one, kept from then on (a maximised window may lose its
  // borders, and the memo's top must not move), the design's before.
  int FrameHeight() const;
  bool TickRunning() const { return tickRunning_; }

  // MonitorView
  void ShowReading(int channel, const std::string& text) override;
  void AppendLog(const std::string& line) override;
  void ClearLog() override;
  void Wink() override;
  std::string LogCaption() const override;
  void SetLogCaption(const std::string& caption) override;
  void BeginRecord() override;
  void Record(const LogRow& row) override;
  std::string FirstProblem() const override;

  // The log's file, once the log has been started and while it can be
  // written.
  const LogFile& RecordFile() const { return record_; }

  // Controls, in the order of creation (which is also their stacking order).
  QLabel* laADCa;
  QLabel* laADCb;
  QLabel* laADCc;
  QLabel* laADCd;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* laSens;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* laSM;
  QLabel* laML;
  QPlainTextEdit* Memo1;
  QPushButton* buHelp;
  QPlainTextEdit* meFile;
  QPushButton* buQuit;
  Panel* paHelp;
  QPlainTextEdit* meHelp;
  QPushButton* buDoneWithHelp;
  QRadioButton* RadioButton1;
  QPushButton* buLog;
  QScrollBar* ScrollBar1;
  QScrollBar* sbSM;
  QScrollBar* sbML;
  QTimer* Timer1;

  // Sets a label's caption; labels size themselves to their text. False
  // when the label showed that text already.
  static bool SetCaption(QLabel* label, const std::string& text);
  // Replaces a memo's lines.
  static void SetLines(QPlainTextEdit* memo, const std::vector<std::string>& lines);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildLayout();
  void AlignHelp();
  void SettingChanged(QScrollBar* bar, uint8_t& field, QLabel* label);
  // Takes the frame once the window system reports it and gives the window
  // its design outer size.
  void TakeFrame();
  // Says in Memo1's tooltip what it holds and where the whole log is.
  void DescribeMemo();
  void RecordFailed(const std::string& why);

  MonitorState st_{};
  Toolkit& toolkit_;
  ProblemBoxes boxes_;  // what the readings and the tick show through
  Link link_;
  bool helpAligned_ = false;
  bool tickRunning_ = false;
  std::optional<QSize> frame_;  // none until the window system has reported a frame
  LogFile record_;
  QTimer* recordSync_;  // puts the record on the disk every second
};
