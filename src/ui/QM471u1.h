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

#include "monitor/Monitor.h"
#include "monitor/MonitorView.h"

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

  MonitorState& State() { return monitor_.State(); }
  Toolkit& GetToolkit() { return monitor_.GetToolkit(); }
  Monitor& GetMonitor() { return monitor_; }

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
  bool TickRunning() const { return monitor_.TickRunning(); }

  // MonitorView
  void ShowReading(int channel, const std::string& text) override;
  void AppendLog(const std::string& line) override;
  void ClearLog() override;
  void Wink() override;
  void SetLogCaption(const std::string& caption) override;
  void ShowRecord(const std::filesystem::path& file) override;

  // The log's file, once the log has been started and while it can be
  // written.
  const LogFile& RecordFile() const { return monitor_.RecordFile(); }

  // The controls, by their names in the layout.
  QLabel* laADCa() const { return laADCa_; }
  QLabel* laADCb() const { return laADCb_; }
  QLabel* laADCc() const { return laADCc_; }
  QLabel* laADCd() const { return laADCd_; }
  QLabel* Label1() const { return Label1_; }
  QLabel* Label2() const { return Label2_; }
  QLabel* laSens() const { return laSens_; }
  QLabel* Label3() const { return Label3_; }
  QLabel* Label4() const { return Label4_; }
  QLabel* laSM() const { return laSM_; }
  QLabel* laML() const { return laML_; }
  QPlainTextEdit* Memo1() const { return Memo1_; }
  QPushButton* buHelp() const { return buHelp_; }
  QPlainTextEdit* meFile() const { return meFile_; }
  QPushButton* buQuit() const { return buQuit_; }
  Panel* paHelp() const { return paHelp_; }
  QPlainTextEdit* meHelp() const { return meHelp_; }
  QPushButton* buDoneWithHelp() const { return buDoneWithHelp_; }
  QRadioButton* RadioButton1() const { return RadioButton1_; }
  QPushButton* buLog() const { return buLog_; }
  QScrollBar* ScrollBar1() const { return ScrollBar1_; }
  QScrollBar* sbSM() const { return sbSM_; }
  QScrollBar* sbML() const { return sbML_; }
  // The sampling timer is the monitor's.
  QTimer* Timer1() { return &monitor_.Timer(); }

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
  void UseNarrowFont();
  void MakeControls();
  void ChainTabs();
  void ConnectHandlers();
  void AlignHelp();
  void SettingChanged(QScrollBar* bar, uint8_t& field, QLabel* label);
  // Takes the frame once the window system reports it and gives the window
  // its design outer size.
  void TakeFrame();
  // Says in Memo1's tooltip what it holds and where the whole log is.
  void DescribeMemo(const std::filesystem::path& file = {});

  // Controls, in the order of creation (which is also their stacking order).
  QLabel* laADCa_;
  QLabel* laADCb_;
  QLabel* laADCc_;
  QLabel* laADCd_;
  QLabel* Label1_;
  QLabel* Label2_;
  QLabel* laSens_;
  QLabel* Label3_;
  QLabel* Label4_;
  QLabel* laSM_;
  QLabel* laML_;
  QPlainTextEdit* Memo1_;
  QPushButton* buHelp_;
  QPlainTextEdit* meFile_;
  QPushButton* buQuit_;
  Panel* paHelp_;
  QPlainTextEdit* meHelp_;
  QPushButton* buDoneWithHelp_;
  QRadioButton* RadioButton1_;
  QPushButton* buLog_;
  QScrollBar* ScrollBar1_;
  QScrollBar* sbSM_;
  QScrollBar* sbML_;

  SystemWallClock wall_;
  Monitor monitor_;
  bool helpAligned_ = false;
  std::optional<QSize> frame_;  // none until the window system has reported a frame
};
