#include "ui/QM471u1.h"

#include <QCloseEvent>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <algorithm>

#include "core/RangeError.h"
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
    : monitor_(tmex, toolkit, clock, wall_, *this) {
  BuildLayout();
}

TQM471f1::~TQM471f1() = default;

void TQM471f1::BuildLayout() {
  setObjectName("QM471f1");
  UseNarrowFont();
  MakeControls();
  Timer1()->setObjectName("Timer1");
  DescribeMemo();
  ChainTabs();
  ConnectHandlers();
  move(143, 93);
  resize(kDesignOuterWidth - kDesignFrameWidth, kDesignOuterHeight - kDesignFrameHeight);
  FormResize();
  accessibility::Describe({this, paHelp_, RadioButton1_, {laADCa_, laADCb_, laADCc_, laADCd_}, ScrollBar1_, laSens_,
                           sbSM_, laSM_, sbML_, laML_, Memo1_, meHelp_});
}

void TQM471f1::UseNarrowFont() {
  // MS Sans Serif at 8 points is narrow; a narrow sans keeps every caption
  // inside the space the layout gives it.
  QFont font;
  font.setFamilies({QStringLiteral("Liberation Sans Narrow"), QStringLiteral("Arial Narrow"),
                    QStringLiteral("DejaVu Sans Condensed"), QStringLiteral("Sans Serif")});
  font.setStyleHint(QFont::SansSerif);
  font.setPointSize(8);
  setFont(font);
}

// The controls at their design places, in the design's creation order
// (which is also their stacking order).
void TQM471f1::MakeControls() {
  laADCa_ = MakeLabel(this, "laADCa", 192, 88, "laADCa");
  laADCb_ = MakeLabel(this, "laADCb", 251, 88, "laADCb");
  laADCc_ = MakeLabel(this, "laADCc", 309, 88, "laADCc");
  laADCd_ = MakeLabel(this, "laADCd", 368, 88, "laADCd");
  Label1_ = MakeLabel(this, "Label1", 40, 88, "ADC A,B,C and D values....");
  Label2_ = MakeLabel(this, "Label2", 4, 112, "Sensitivity: Delta to trigger new log entry");
  laSens_ = MakeLabel(this, "laSens", 328, 112, "laSens");
  Label3_ = MakeLabel(this, "Label3", 8, 144, "S/M boundary");
  Label4_ = MakeLabel(this, "Label4", 228, 144, "M/L boundary");
  laSM_ = MakeLabel(this, "laSM", 188, 144, "laSM");
  laML_ = MakeLabel(this, "laML", 412, 144, "laML");

  Memo1_ = MakeMemo(this, "Memo1", 0, 176, 460, 205, true);
  // The log is a record: read-only, yet it can be selected and copied. No
  // undo history (it would keep a second copy of every line), and the newest
  // 100,000 lines at most, so that a long run stays in memory.
  Memo1_->setReadOnly(true);
  Memo1_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1_->setUndoRedoEnabled(false);
  Memo1_->setMaximumBlockCount(kMemoLines);
  // A log line is a row of eight columns: tab stops a little over twice
  // the width of "255" keep the widest line (255s and L's) on one row at
  // the design width, and Tab moves on rather than typing into the log.
  Memo1_->setTabStopDistance(2.4 * Memo1_->fontMetrics().horizontalAdvance(QStringLiteral("255")));
  Memo1_->setTabChangesFocus(true);
  buHelp_ = MakeButton(this, "buHelp", 7, 4, 66, 25, "Help");
  meFile_ = MakeMemo(this, "meFile", 100, 24, 325, 57, false);
  buQuit_ = MakeButton(this, "buQuit", 8, 32, 65, 25, "Quit");

  paHelp_ = Place(new Panel(this), "paHelp", 264, 0, 113, 89);
  paHelp_->setFrameStyle(QFrame::Panel | QFrame::Raised);
  paHelp_->setLineWidth(1);
  paHelp_->setAutoFillBackground(true);
  paHelp_->SetCaption("paHelp");
  meHelp_ = MakeMemo(paHelp_, "meHelp", 32, 24, 57, 33, false);
  meHelp_->setTabChangesFocus(true);
  buDoneWithHelp_ = MakeButton(paHelp_, "buDoneWithHelp", 40, 48, 41, 17, "Okay");

  RadioButton1_ = Place(new QRadioButton("Winks to show program is running", this),
                       "RadioButton1", 172, 4, 193, 17);
  RadioButton1_->setAutoExclusive(false);  // so that Wink can uncheck it
  buLog_ = MakeButton(this, "buLog", 368, 108, 81, 25, "Log");
  ScrollBar1_ = MakeBar(this, "ScrollBar1", 204, 112, 113, 1, 40, kStartSensitivity);
  sbSM_ = MakeBar(this, "sbSM", 84, 142, 101, 0, 254, kStartBoundarySM);
  sbML_ = MakeBar(this, "sbML", 304, 142, 97, 1, 255, kStartBoundaryML);
}

void TQM471f1::ChainTabs() {
  setTabOrder(buQuit_, Memo1_);
  setTabOrder(Memo1_, buHelp_);
  setTabOrder(buHelp_, meHelp_);
  setTabOrder(meHelp_, buDoneWithHelp_);
  setTabOrder(buDoneWithHelp_, meFile_);
  setTabOrder(meFile_, RadioButton1_);
  setTabOrder(RadioButton1_, buLog_);
  setTabOrder(buLog_, ScrollBar1_);
  setTabOrder(ScrollBar1_, sbSM_);
  setTabOrder(sbSM_, sbML_);
}

void TQM471f1::ConnectHandlers() {
  // Connected after the start positions are set: the layout's positions do
  // not reach the handlers; start-up copies them itself.
  connect(ScrollBar1_, &QScrollBar::valueChanged, this, [this] { ScrollBar1Change(); });
  connect(sbSM_, &QScrollBar::valueChanged, this, [this] { sbSMChange(); });
  connect(sbML_, &QScrollBar::valueChanged, this, [this] { sbMLChange(); });
  connect(buHelp_, &QPushButton::clicked, this, [this] { buHelpClick(); });
  connect(buDoneWithHelp_, &QPushButton::clicked, this, [this] { buDoneWithHelpClick(); });
  connect(buQuit_, &QPushButton::clicked, this, [this] { buQuitClick(); });
  connect(buLog_, &QPushButton::clicked, this, [this] { buLogClick(); });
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
  Memo1_->setGeometry(0, height() - memoHeight, width(), memoHeight);
  AlignHelp();
}

void TQM471f1::AlignHelp() {
  if (!helpAligned_) return;
  paHelp_->setGeometry(0, 0, width(), std::max(0, Memo1_->y()));
  const QRect inside = paHelp_->rect().adjusted(1, 1, -1, -1);
  meHelp_->setGeometry(inside.isValid() ? inside : QRect(1, 1, 0, 0));
}

void TQM471f1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  TakeFrame();
  FormResize();
}

void TQM471f1::closeEvent(QCloseEvent* event) {
  // Closing the window ends the program like Quit: after the running handler.
  GetToolkit().Terminate();
  event->accept();
}

void TQM471f1::Timer1Timer() { monitor_.Tick(); }

void TQM471f1::SetUpAdc() { monitor_.SetUpAdc(); }

void TQM471f1::buLogClick() { monitor_.LogClick(); }

void TQM471f1::SettingChanged(QScrollBar* bar, uint8_t& field, QLabel* label) {
  field = CheckedByte(bar->value());
  SetCaption(label, std::to_string(field));
}

void TQM471f1::ScrollBar1Change() { SettingChanged(ScrollBar1_, State().Sensitivity, laSens_); }
void TQM471f1::sbSMChange() { SettingChanged(sbSM_, State().BoundarySM, laSM_); }
void TQM471f1::sbMLChange() { SettingChanged(sbML_, State().BoundaryML, laML_); }

void TQM471f1::buHelpClick() {
  paHelp_->show();
  RadioButton1_->hide();
  helpAligned_ = true;
  AlignHelp();
  buDoneWithHelp_->move(meHelp_->width() - 65, meHelp_->height() - 25);
}

void TQM471f1::buDoneWithHelpClick() {
  paHelp_->hide();
  RadioButton1_->show();
}

void TQM471f1::buQuitClick() { GetToolkit().Terminate(); }

void TQM471f1::ShowReading(int channel, const std::string& text) {
  const std::array<QLabel*, 4> labels{laADCa_, laADCb_, laADCc_, laADCd_};
  QLabel* label = labels.at(static_cast<std::size_t>(channel));
  if (SetCaption(label, text)) accessibility::DescribeReading(label, text);
}

void TQM471f1::AppendLog(const std::string& line) {
  Memo1_->appendPlainText(QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size())));
}

void TQM471f1::ClearLog() { Memo1_->clear(); }

void TQM471f1::Wink() { RadioButton1_->setChecked(!RadioButton1_->isChecked()); }

void TQM471f1::SetLogCaption(const std::string& caption) {
  buLog_->setText(QString::fromStdString(caption));
}

void TQM471f1::ShowRecord(const std::filesystem::path& file) { DescribeMemo(file); }

void TQM471f1::DescribeMemo(const std::filesystem::path& file) {
  QString tip = QStringLiteral("The log: this window keeps its newest %1 lines.").arg(kMemoLines);
  if (!file.empty()) {
    tip += QStringLiteral("\nThe whole log is in %1").arg(QString::fromStdString(file.string()));
  }
  Memo1_->setToolTip(tip);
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
