#include "ui/QM471u1.h"

#include <QCloseEvent>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QTextBlock>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "core/RangeError.h"
#include "ds2450/Adc.h"
#include "monitor/LogControl.h"
#include "monitor/Tick.h"
#include "ui/Accessibility.h"
#include "ui/SettingBar.h"

void Panel::paintEvent(QPaintEvent* event) {
  QFrame::paintEvent(event);
  QPainter painter(this);
  painter.drawText(contentsRect(), Qt::AlignCenter, caption_);
}

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, int left, int top, const char* text) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->move(left, top);
  TQM471f1::SetCaption(label, text);
  return label;
}

template <typename W>
W* Place(W* widget, const char* name, int left, int top, int width, int height) {
  widget->setObjectName(name);
  widget->setGeometry(left, top, width, height);
  return widget;
}

QPlainTextEdit* MakeMemo(QWidget* parent, const char* name, int left, int top, int width,
                         int height, bool scrollBar) {
  auto* memo = Place(new QPlainTextEdit(parent), name, left, top, width, height);
  memo->setPlainText(name);
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo->setVerticalScrollBarPolicy(scrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return memo;
}

QPushButton* MakeButton(QWidget* parent, const char* name, int left, int top, int width,
                        int height, const char* caption) {
  auto* button = Place(new QPushButton(caption, parent), name, left, top, width, height);
  button->setAutoDefault(false);
  return button;
}

QScrollBar* MakeBar(QWidget* parent, const char* name, int left, int top, int width, int min,
                    int max, int position) {
  auto* bar = Place(new SettingBar(parent), name, left, top, width, 16);
  bar->setRange(min, max);
  bar->setValue(position);
  bar->setSingleStep(1);
  bar->setPageStep(1);
  bar->setFocusPolicy(Qt::StrongFocus);
  return bar;
}

}  // namespace

TQM471f1::TQM471f1(TmexApi& tmex, Toolkit& toolkit, MonotonicClock& clock)
    : toolkit_(toolkit), boxes_(toolkit), link_{st_, tmex, boxes_, clock} {
  BuildLayout();
}

TQM471f1::~TQM471f1() = default;

void TQM471f1::BuildLayout() {
  setObjectName("QM471f1");
  // MS Sans Serif at 8 points is narrow; a narrow sans keeps every caption
  // inside the space the layout gives it.
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial Narrow"),
                    QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Sans Serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  setFont(font);

  laADCa = MakeLabel(this, "laADCa", 192, 88, "laADCa");
  laADCb = MakeLabel(this, "laADCb", 251, 88, "laADCb");
  laADCc = MakeLabel(this, "laADCc", 309, 88, "laADCc");
  laADCd = MakeLabel(this, "laADCd", 368, 88, "laADCd");
  Label1 = MakeLabel(this, "Label1", 40, 88, "ADC A,B,C and D values....");
  Label2 = MakeLabel(this, "Label2", 4, 112, "Sensitivity: Delta to trigger new log entry");
  laSens = MakeLabel(this, "laSens", 328, 112, "laSens");
  Label3 = MakeLabel(this, "Label3", 8, 144, "S/M boundary");
  Label4 = MakeLabel(this, "Label4", 228, 144, "M/L boundary");
  laSM = MakeLabel(this, "laSM", 188, 144, "laSM");
  laML = MakeLabel(this, "laML", 412, 144, "laML");

  Memo1 = MakeMemo(this, "Memo1", 0, 176, 460, 205, true);
  // The log is a record: read-only, yet it can be selected and copied. No
  // undo history (it would keep a second copy of every line), and a week of
  // changes at most, so that a long run stays in memory.
  Memo1->setReadOnly(true);
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1->setUndoRedoEnabled(false);
  Memo1->setMaximumBlockCount(kMemoLines);
  // A log line is a row of eight columns: tab stops a little over twice
  // the width of "255" keep the widest line (255s and L's) on one row at
  // the design width, and Tab moves on rather than typing into the log.
  Memo1->setTabStopDistance(2.4 * Memo1->fontMetrics().horizontalAdvance(QStringLiteral("255")));
  Memo1->setTabChangesFocus(true);
  buHelp = MakeButton(this, "buHelp", 7, 4, 66, 25, "Help");
  meFile = MakeMemo(this, "meFile", 100, 24, 325, 57, false);
  buQuit = MakeButton(this, "buQuit", 8, 32, 65, 25, "Quit");

  paHelp = Place(new Panel(this), "paHelp", 264, 0, 113, 89);
  paHelp->setFrameStyle(QFrame::Panel | QFrame::Raised);
  paHelp->setLineWidth(1);
  paHelp->setAutoFillBackground(true);
  paHelp->SetCaption("paHelp");
  meHelp = MakeMemo(paHelp, "meHelp", 32, 24, 57, 33, false);
  meHelp->setTabChangesFocus(true);
  buDoneWithHelp = MakeButton(paHelp, "buDoneWithHelp", 40, 48, 41, 17, "Okay");

  RadioButton1 = Place(new QRadioButton("Winks to show program is running", this),
                       "RadioButton1", 172, 4, 193, 17);
  RadioButton1->setAutoExclusive(false);  // so that Wink can uncheck it
  buLog = MakeButton(this, "buLog", 368, 108, 81, 25, "Log");
  ScrollBar1 = MakeBar(this, "ScrollBar1", 204, 112, 113, 1, 40, 5);
  sbSM = MakeBar(this, "sbSM", 84, 142, 101, 0, 254, 100);
  sbML = MakeBar(this, "sbML", 304, 142, 97, 1, 255, 220);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  recordSync_ = new QTimer(this);
  recordSync_->setInterval(1000);
  DescribeMemo();

  setTabOrder(buQuit, Memo1);
  setTabOrder(Memo1, buHelp);
  setTabOrder(buHelp, meHelp);
  setTabOrder(meHelp, buDoneWithHelp);
  setTabOrder(buDoneWithHelp, meFile);
  setTabOrder(meFile, RadioButton1);
  setTabOrder(RadioButton1, buLog);
  setTabOrder(buLog, ScrollBar1);
  setTabOrder(ScrollBar1, sbSM);
  setTabOrder(sbSM, sbML);

  // Connected after the start positions are set: the layout's positions do
  // not reach the handlers; start-up copies them itself.
  connect(ScrollBar1, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
  connect(sbSM, &QScrollBar::valueChanged, this, [this] { sbSMChange(); });
  connect(sbML, &QScrollBar::valueChanged, this, [this] { sbMLChange(); });
  connect(buHelp, &QPushButton::clicked, this, [this] { buHelpClick(); });
  connect(buDoneWithHelp, &QPushButton::clicked, this, [this] { buDoneWithHelpClick(); });
  connect(buQuit, &QPushButton::clicked, this, [this] { buQuitClick(); });
  connect(buLog, &QPushButton::clicked, this, [this] { buLogClick(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  connect(recordSync_, &QTimer::timeout, this, [this] { record_.Sync(); });

  move(143, 93);
  resize(kDesignOuterWidth - kDesignFrameWidth, kDesignOuterHeight - kDesignFrameHeight);
  FormResize();
  accessibility::Describe(*this);
}

int TQM471f1::FrameHeight() const { return frame_ ? frame_->height() : kDesignFrameHeight; }

int TQM471f1::OuterHeight() const { return height() + FrameHeight(); }

void TQM471f1::TakeFrame() {
  if (frame_ || !isVisible()) return;
  const QSize frame = frameGeometry().size() - size();
  if (frame.height() <= 0) return;  // not reported (yet)
  frame_ = frame;
  const QSize designClient(kDesignOuterWidth - kDesignFrameWidth, kDesignOuterHeight - kDesignFrameHeight);
  if (windowState() == Qt::WindowNoState && size() == designClient) {
    resize(kDesignOuterWidth - frame.width(), kDesignOuterHeight - frame.height());
  }
  FormResize();
}

void TQM471f1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  TakeFrame();
}

// A window manager reports its frame when it has reparented the window,
// which Qt sees as a move.
void TQM471f1::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  TakeFrame();
}

void TQM471f1::FormResize() {
  const int memoHeight = std::max(0, OuterHeight() - kMemoRule);
  // Aligned to the bottom: full client width, lower edge on the client's.
  Memo1->setGeometry(0, height() - memoHeight, width(), memoHeight);
  AlignHelp();
}

void TQM471f1::AlignHelp() {
  if (!helpAligned_) return;
  paHelp->setGeometry(0, 0, width(), std::max(0, Memo1->y()));
  const QRect inside = paHelp->rect().adjusted(1, 1, -1, -1);
  meHelp->setGeometry(inside.isValid() ? inside : QRect(1, 1, 0, 0));
}

void TQM471f1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  TakeFrame();
  FormResize();
}

void TQM471f1::closeEvent(QCloseEvent* event) {
  // Closing the window ends the program like Quit: after the running handler.
  toolkit_.Terminate();
  event->accept();
}

void TQM471f1::Timer1Timer() {
  // A tick that falls due while one is still running (inside the completion
  // wait or behind a box) is dropped: one reading at a time, and the range
  // error report never stacks.
  if (tickRunning_) return;
  tickRunning_ = true;
  struct Reset {
    bool& flag;
    ~Reset() { flag = false; }
  } reset{tickRunning_};
  boxes_.Mark();
  bool intact = false;
  try {
    intact = RunTick(link_, *this);
  } catch (const RangeError& error) {
    boxes_.ShowError(error.what());
  }
  // A reading without any problem: the next problem is news again.
  if (intact && !boxes_.AskedSinceMark()) boxes_.Rearm();
}

void TQM471f1::SetUpAdc() { ::SetUpAdc(link_); }

void TQM471f1::buLogClick() { LogClick(st_, *this); }

void TQM471f1::SettingChanged(QScrollBar* bar, uint8_t& field, QLabel* label) {
  field = CheckedByte(bar->value());
  SetCaption(label, std::to_string(field));
}

void TQM471f1::ScrollBar1Change() { SettingChanged(ScrollBar1, st_.Sensitivity, laSens); }
void TQM471f1::sbSMChange() { SettingChanged(sbSM, st_.BoundarySM, laSM); }
void TQM471f1::sbMLChange() { SettingChanged(sbML, st_.BoundaryML, laML); }

void TQM471f1::buHelpClick() {
  paHelp->show();
  RadioButton1->hide();
  helpAligned_ = true;
  AlignHelp();
  buDoneWithHelp->move(meHelp->width() - 65, meHelp->height() - 25);
}

void TQM471f1::buDoneWithHelpClick() {
  paHelp->hide();
  RadioButton1->show();
}

void TQM471f1::buQuitClick() { toolkit_.Terminate(); }

void TQM471f1::ShowReading(int channel, const std::string& text) {
  const std::array<QLabel*, 4> labels{laADCa, laADCb, laADCc, laADCd};
  QLabel* label = labels.at(static_cast<std::size_t>(channel));
  if (SetCaption(label, text)) accessibility::DescribeReading(label, text);
}

void TQM471f1::AppendLog(const std::string& line) {
  Memo1->appendPlainText(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
}

void TQM471f1::ClearLog() { Memo1->clear(); }

void TQM471f1::Wink() { RadioButton1->setChecked(!RadioButton1->isChecked()); }

std::string TQM471f1::LogCaption() const { return buLog->text().toStdString(); }

void TQM471f1::SetLogCaption(const std::string& caption) {
  buLog->setText(QString::fromStdString(caption));
}

void TQM471f1::BeginRecord() {
  std::error_code error;
  std::filesystem::path here = std::filesystem::current_path(error);
  if (error) here = ".";
  std::string why;
  if (record_.Create(here, std::chrono::system_clock::now(), why)) {
    recordSync_->start();
  } else {
    RecordFailed(why);
  }
  DescribeMemo();
}

void TQM471f1::Record(const LogRow& row) {
  if (!record_.IsOpen()) return;
  std::string why;
  if (!record_.Append(FormatRow(row, std::chrono::system_clock::now()), why)) RecordFailed(why);
}

void TQM471f1::RecordFailed(const std::string& why) {
  recordSync_->stop();
  DescribeMemo();
  // Once: the file is closed and the log goes on in the memo alone.
  toolkit_.ShowMessage("The log cannot be written to " + record_.Path().string() + ": " + why +
                       ". The log goes on in this window only.");
}

std::string TQM471f1::FirstProblem() const { return boxes_.FirstSinceMark(); }

void TQM471f1::DescribeMemo() {
  QString tip = QStringLiteral("The log: this window keeps its newest %1 lines.").arg(kMemoLines);
  if (record_.IsOpen()) {
    tip += QStringLiteral("\nThe whole log is in %1").arg(QString::fromStdString(record_.Path().string()));
  }
  Memo1->setToolTip(tip);
}

bool TQM471f1::SetCaption(QLabel* label, const std::string& text) {
  const QString shown = QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  if (label->text() == shown) return false;  // sized when it was set
  label->setText(shown);
  // A label works its size out by laying its text out anew each time (some
  // 150 000 instructions for a three-digit reading, three times a tick per
  // changed channel); the readings show at most 256 texts, so sizes worked
  // out once are kept, per font, margin and indent.
  static QHash<QString, QSize> sizes;
  const QString key = label->font().key() + QChar(0x1F) + QString::number(label->margin()) + QChar(0x1F) +
                      QString::number(label->indent()) + QChar(0x1F) + shown;
  auto known = sizes.constFind(key);
  if (known == sizes.constEnd()) {
    label->adjustSize();
    sizes.insert(key, label->size());
  } else {
    label->resize(*known);
  }
  return true;
}

void TQM471f1::SetLines(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
  QString text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += QChar('\n');
    text += QString::fromLatin1(lines[i].data(), static_cast<qsizetype>(lines[i].size()));
  }
  memo->setPlainText(text);
}
