/*
 * Shows the record in a plot and keeps the view on its newest rows until the user looks elsewhere.
 * Grew pulls new rows from the follower into the chart and ends in Tick, which a timer also runs
 * each second; Tick sets how far the lines are held, moves the view through Steer and refreshes
 * the cursor. Buttons and keys share the same methods. A range change made outside Steer counts as
 * the user's and stops the following, so a program move that should keep following must go through
 * Steer.
 */
#include "TrendWindow.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <qcustomplot.h>

namespace plot {
namespace {

// A log that wrote a row within this is running (it writes one at least
// every ten minutes).

double Now() { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }

// Rounded, not cut, to the millisecond: a time in double seconds can fall just below the one
// meant.
QDateTime Local(double t) { return QDateTime::fromMSecsSinceEpoch(std::llround(t * 1000)); }

// A unit is used from two of it on: 5400 s reads 90 min, 7200 s reads 2 h and 86400 s reads 24 h.
QString Span(double seconds) {
  if (seconds >= 2 * 86400) return QString::number(seconds / 86400, 'g', 3) + " days";
  if (seconds >= 2 * 3600) return QString::number(seconds / 3600, 'g', 3) + " h";
  if (seconds >= 120) return QString::number(seconds / 60, 'g', 3) + " min";
  return QString::number(seconds, 'g', 3) + " s";
}

QIcon Swatch(unsigned rgb) {
  QPixmap pixmap(12, 12);
  pixmap.fill(QColor::fromRgb(static_cast<QRgb>(rgb)));
  return QIcon(pixmap);
}

}  // namespace

// The order matters: WirePlot needs the plot that MakePicture makes, and Grew and Tick need the
// chart from WirePlot, the labels and the Follow button.
TrendWindow::TrendWindow(Follower& follower, const Settings& settings, const std::string& converter, QWidget* parent)
    : QWidget(parent), follower_(follower), settings_(settings) {
  setWindowTitle(converter.empty() ? QString("QM471 trend") : QString("QM471 trend: %1").arg(QString::fromStdString(converter)));
  auto* layout = new QVBoxLayout(this);
  bar_ = MakeBar();
  layout->addLayout(bar_);
  layout->addLayout(MakeLegend());
  layout->addWidget(MakePicture(), 1);
  MakeLabels(*layout);
  WirePlot();
  resize(1200, 700);
  Grew();
  Tick();
  plot_->setFocus();
}

// The presets, Follow and the exports.
QHBoxLayout* TrendWindow::MakeBar() {
  auto* bar = new QHBoxLayout;
  // Must match kPresets in length and order, as one index serves both; the last is the whole
  // record.
  static const std::array<const char*, 5> kNames{"10 min", "1 h", "1 day", "1 week", "All"};
  for (std::size_t i = 0; i < kPresets.size(); ++i) {
    auto* button = new QPushButton(kNames[i], this);
    button->setToolTip((i + 1 < kPresets.size() ? QString("Show the last %1").arg(kNames[i]) : QString("Show all of the record")) +
                       QString(" and follow new rows (key %1)").arg(i + 1));
    connect(button, &QPushButton::clicked, this, [this, i] { Preset(kPresets[i]); });
    bar->addWidget(button);
  }
  bar->addSpacing(12);
  follow_ = new QPushButton("Follow", this);
  follow_->setCheckable(true);
  follow_->setChecked(true);
  follow_->setToolTip("Keep the newest rows in view (End)");
  // clicked, unlike toggled, is not sent by setChecked, so the places that set this button from
  // code do not come back here.
  connect(follow_, &QPushButton::clicked, this, [this](bool on) {
    if (on) {
      Follow();
    } else {
      following_ = false;
      Described();
    }
  });
  bar->addWidget(follow_);
  bar->addStretch();
  auto* csv = new QPushButton("Export CSV…", this);
  csv->setToolTip("Save the rows of the visible range as CSV");
  connect(csv, &QPushButton::clicked, this, &TrendWindow::AskCsv);
  auto* png = new QPushButton("Export PNG…", this);
  png->setToolTip("Save the picture of the visible range as PNG");
  connect(png, &QPushButton::clicked, this, &TrendWindow::AskPng);
  bar->addWidget(csv);
  bar->addWidget(png);
  return bar;
}

void TrendWindow::OfferConverters(const std::vector<std::string>& names,
                                  const std::function<void(const std::string&)>& open) {
  auto* button = new QPushButton("Converter", this);
  button->setToolTip("Open another converter's record beside this one");
  auto* menu = new QMenu(button);
  for (const std::string& name : names) {
    // open and name are copied into the action's handler, which outlives this call.
    menu->addAction(name.empty() ? QString("The first (QM471ini.txt)") : QString::fromStdString(name),
                    this, [open, name] { open(name); });
  }
  button->setMenu(menu);
  // Before the exports, after Follow and the stretch; Tab goes the same way.
  bar_->insertWidget(bar_->count() - 2, button);
  setTabOrder(follow_, button);
}

// The entries switch their channels on and off.
QHBoxLayout* TrendWindow::MakeLegend() {
  auto* legend = new QHBoxLayout;
  for (std::size_t ch = 0; ch < 4; ++ch) {
    auto* entry = new QCheckBox(QString::fromStdString(ChannelLabel(settings_.channels[ch])), this);
    entry->setIcon(Swatch(kChannelRgb[ch]));
    // Checked before the connect: toggled would otherwise reach for chart_, which WirePlot makes
    // later.
    entry->setChecked(true);
    entry->setToolTip("Show or hide this channel");
    connect(entry, &QCheckBox::toggled, this, [this, ch](bool on) {
      chart_->ShowChannel(ch, on);
      plot_->replot(QCustomPlot::rpQueuedReplot);
    });
    legend->addWidget(entry);
    legend_[ch] = entry;
  }
  legend->addStretch();
  return legend;
}

// The picture in a frame that shows where the keyboard is.
QFrame* TrendWindow::MakePicture() {
  frame_ = new QFrame(this);
  frame_->setFrameShape(QFrame::Box);
  frame_->setLineWidth(2);
  auto* inFrame = new QVBoxLayout(frame_);
  inFrame->setContentsMargins(2, 2, 2, 2);
  plot_ = new QCustomPlot(frame_);
  plot_->setFocusPolicy(Qt::StrongFocus);
  plot_->setMouseTracking(true);  // the cursor follows the pointer
  plot_->setAccessibleName("Trend");
  plot_->setToolTip("Keys: 1-5 presets, + and - zoom, PgUp/PgDn pan, Left/Right cursor, End follow, Home all");
  plot_->installEventFilter(this);
  inFrame->addWidget(plot_);
  // The border is there from the start, transparent, and eventFilter changes its colour alone, so
  // the plot does not shift when focus comes and goes.
  frame_->setStyleSheet("QFrame { border: 2px solid transparent; }");
  return frame_;
}

void TrendWindow::MakeLabels(QVBoxLayout& layout) {
  readout_ = new QLabel(this);
  readout_->setAccessibleName("Cursor readout");
  readout_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout.addWidget(readout_);
  problems_ = new QLabel(this);
  problems_->setAccessibleName("Problems with the record");
  problems_->setWordWrap(true);
  problems_->setStyleSheet("color: #a00000");
  problems_->hide();
  layout.addWidget(problems_);
}

// The chart on the plot, the cursor, zoom and drag in time alone, and what
// looking away from now, the pointer, new rows and the clock do.
void TrendWindow::WirePlot() {
  chart_ = std::make_unique<Chart>(*plot_, settings_);
  plot_->legend->setVisible(false);  // the check boxes above are the legend
  cursor_ = new QCPItemStraightLine(plot_);
  cursor_->setPen(QPen(Qt::gray, 0, Qt::DashLine));
  cursor_->setLayer("overlay");
  plot_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  plot_->axisRect()->setRangeDrag(Qt::Horizontal);
  plot_->axisRect()->setRangeZoom(Qt::Horizontal);
  connect(plot_->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this, [this] {
    if (!steering_ && following_) {
      following_ = false;  // the user has looked away from now
      follow_->setChecked(false);
    }
    Described();
  });
  connect(plot_, &QCustomPlot::mouseMove, this, [this](QMouseEvent* event) {
    cursorPlaced_ = true;
    MoveCursor(plot_->xAxis->pixelToCoord(event->position().x()));
  });
  connect(&follower_, &Follower::Grew, this, &TrendWindow::Grew);
  tick_.setInterval(1000);
  connect(&tick_, &QTimer::timeout, this, &TrendWindow::Tick);
  tick_.start();
}

// chart_ is destroyed as a member, before QWidget deletes its children, so it goes while the plot
// it was built on still exists.
TrendWindow::~TrendWindow() = default;

// pending_ stays between calls and its list of problems builds up: the new ones go to stderr,
// while the label shows them all.
void TrendWindow::Grew() {
  const std::size_t problems = pending_.problems.size();
  follower_.Read(pending_, [this](Series& s) { chart_->Take(s); });
  for (std::size_t i = problems; i < pending_.problems.size(); ++i) {
    std::fprintf(stderr, "qm471-plot: %s\n", pending_.problems[i].c_str());
  }
  if (pending_.problems.size() != problems) {
    QStringList lines;
    for (const std::string& p : pending_.problems) lines << QString::fromStdString(p);
    problems_->setText(lines.join('\n'));
    problems_->show();
  }
  Tick();
}

void TrendWindow::Tick() {
  const Trace& data = chart_->Data();
  const double now = Now();
  // With 0 the lines are not held past the last row of a log that has stopped.
  chart_->SetNow(chart_->Running(now) ? now : 0);
  if (following_) {
    // No rows yet: the last ten minutes, to be filled.
    const double end = data.Empty() ? now : std::max(data.End(), chart_->HoldTo());
    // A preset reaches its span back from the end: end 10000 and span 600 start at 9400. Span 0
    // starts at the record's first time once there are rows.
    Steer(span_ > 0 ? end - span_ : data.Empty() ? end - kPresets[0] : data.First(), end);
  }
  if (!cursorPlaced_) {
    MoveCursor(data.End());
  } else {
    // Set again where it is, since new rows may change the values held at that time.
    MoveCursor(cursorAt_);
  }
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

void TrendWindow::Steer(double from, double to) {
  // setRange signals rangeChanged before it returns, so the flag covers just this change.
  steering_ = true;
  // A record of one row can start and end at the same time; it gets a view one second wide, as the
  // axis does not accept an empty range.
  if (to <= from) to = from + 1;
  plot_->xAxis->setRange(from, to);
  steering_ = false;
}

// span_ is kept, so a later Follow returns to the same width; it is set first because Follow runs
// Tick, which reads it.
void TrendWindow::Preset(double span) {
  span_ = span;
  Follow();
}

void TrendWindow::Follow() {
  following_ = true;
  cursorPlaced_ = false;
  follow_->setChecked(true);
  Tick();
  // Needed even when Tick leaves the range unchanged, as no signal then renews the text.
  Described();
}

void TrendWindow::Zoom(double factor) {
  const QCPRange x = plot_->xAxis->range();
  // A cursor the user placed in view keeps its place on screen: 0 to 100 halved around 20 gives 10
  // to 60.
  const double centre = cursorPlaced_ && cursorAt_ >= x.lower && cursorAt_ <= x.upper ? cursorAt_ : x.center();
  plot_->xAxis->scaleRange(factor, centre);
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

// Like Zoom, changes the range without steering_, so following stops. A fraction of -0.5 on a 600
// s view goes back 300 s.
void TrendWindow::Pan(double fraction) {
  plot_->xAxis->moveRange(fraction * plot_->xAxis->range().size());
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

void TrendWindow::MoveCursor(double t) {
  cursorAt_ = t;
  cursor_->point1->setCoords(t, 0);
  cursor_->point2->setCoords(t, 1);
  const Trace& data = chart_->Data();
  QString text;
  if (data.Empty()) {
    text = "No readings in the record yet";
  } else {
    text = Local(t).toString("yyyy-MM-dd HH:mm:ss.zzz");
    const std::array<double, 4> values = data.At(t, chart_->HoldTo());
    for (std::size_t ch = 0; ch < 4; ++ch) {
      const ChannelSetting& c = settings_.channels[ch];
      text += "   " + QString::fromStdString(c.name) + " ";
      text += std::isnan(values[ch]) ? QString("—") : QString::number(values[ch], 'f', 3) + " " + QString::fromStdString(c.unit);
    }
    for (const Stretch& s : data.Stretches()) {
      // A negative `to` marks a stretch still open; a closed one no longer counts at its end.
      if (t >= s.from && (t < s.to || s.to < 0)) text += s.fault ? "   (no trusted reading)" : "   (monitor stopped)";
    }
  }
  // Tick comes through here every second; an unchanged text is not set again, so assistive tools
  // are not told of it anew.
  if (text != readout_->text()) {
    readout_->setText(text);
    readout_->setAccessibleDescription(text);
  }
  plot_->replot(QCustomPlot::rpQueuedReplot);
}

void TrendWindow::Described() {
  const QCPRange x = plot_->xAxis->range();
  const QString text = QString("From %1 to %2 (%3)%4")
                           .arg(Local(x.lower).toString("yyyy-MM-dd HH:mm:ss"), Local(x.upper).toString("yyyy-MM-dd HH:mm:ss"),
                                Span(x.size()), following_ ? ", following new rows" : ", paused");
  if (text != plot_->accessibleDescription()) plot_->setAccessibleDescription(text);
}

// Focus events recolour the frame and go on to the base class; a handled key returns true and does
// not reach the plot.
bool TrendWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == plot_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
    frame_->setStyleSheet(event->type() == QEvent::FocusIn ? "QFrame { border: 2px solid palette(highlight); }"
                                                           : "QFrame { border: 2px solid transparent; }");
  }
  if (watched != plot_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  const bool shift = (key->modifiers() & Qt::ShiftModifier) != 0;
  const double span = plot_->xAxis->range().size();
  switch (key->key()) {
    case Qt::Key_1: case Qt::Key_2: case Qt::Key_3: case Qt::Key_4: case Qt::Key_5:
      // The digit keys have consecutive codes: 3 gives index 2, one day.
      Preset(kPresets[static_cast<std::size_t>(key->key() - Qt::Key_1)]);
      return true;
    case Qt::Key_Plus: case Qt::Key_Equal:
      Zoom(0.5);
      return true;
    case Qt::Key_Minus:
      Zoom(2);
      return true;
    case Qt::Key_PageUp:
      Pan(-0.5);
      return true;
    case Qt::Key_PageDown:
      Pan(0.5);
      return true;
    case Qt::Key_Left: case Qt::Key_Right: {
      const double sign = key->key() == Qt::Key_Left ? -1 : 1;
      if (shift) {
        Pan(sign * 0.1);
      } else {
        const QCPRange x = plot_->xAxis->range();
        cursorPlaced_ = true;
        // A hundredth of the view, 6 s of 600, kept inside it; a cursor out of view comes to the
        // nearer edge.
        MoveCursor(std::clamp(cursorAt_ + sign * span / 100, x.lower, x.upper));
      }
      return true;
    }
    case Qt::Key_End:
      Follow();
      return true;
    case Qt::Key_Home:
      // Steer hides this change from the rangeChanged handler, so following is switched off by
      // hand and the view described again after that. Preset 5 also shows the whole record but
      // goes on following.
      Steer(chart_->Data().First(), std::max(chart_->Data().End(), chart_->HoldTo()));
      following_ = false;
      follow_->setChecked(false);
      Described();
      plot_->replot(QCustomPlot::rpQueuedReplot);
      return true;
    default:
      return QWidget::eventFilter(watched, event);
  }
}

// Writes the reading rows in view with all four channels, even where the legend hides one.
// QSaveFile writes to a temporary file and replaces the target at commit, so a failed write leaves
// an older file as it was.
bool TrendWindow::ExportCsv(const QString& path, QString& error) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
    error = file.errorString();
    return false;
  }
  QByteArray text = "time";
  for (const ChannelSetting& c : settings_.channels) text += "," + QByteArray::fromStdString(ChannelLabel(c));
  text += "\n";
  const QCPRange x = plot_->xAxis->range();
  chart_->Data().Rows(x.lower, x.upper, [&](double t, const std::array<double, 4>& v) {
    text += Local(t).toString(Qt::ISODateWithMs).toUtf8();
    // number ignores the locale and writes a decimal point, so the comma stays a separator.
    for (double value : v) text += "," + QByteArray::number(value, 'g', 10);
    text += "\n";
    // Passed on once it exceeds 1 MiB, so a long range does not gather in memory.
    if (text.size() > (1 << 20)) {
      file.write(text);
      text.clear();
    }
  });
  file.write(text);
  // commit also fails if an earlier write did, so the writes need no check of their own.
  if (!file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}

bool TrendWindow::ExportPng(const QString& path) {
  // The picture alone: its own legend in place of the check boxes.
  plot_->legend->setVisible(true);
  cursor_->setVisible(false);
  // savePng draws the plot as it is set now, at its size on screen, so legend and cursor are
  // switched before it and put back after, whether or not it succeeds.
  const bool saved = plot_->savePng(path, plot_->width(), plot_->height());
  plot_->legend->setVisible(false);
  cursor_->setVisible(true);
  plot_->replot(QCustomPlot::rpQueuedReplot);
  return saved;
}

void TrendWindow::AskCsv() {
  const QString path = QFileDialog::getSaveFileName(this, "Export the visible range as CSV",
                                                    QDir::home().filePath("qm471-trend.csv"), "CSV files (*.csv)");
  if (path.isEmpty()) return;
  QString error;
  if (!ExportCsv(path, error)) QMessageBox::warning(this, "QM471 trend", QString("%1 was not written: %2").arg(path, error));
}

void TrendWindow::AskPng() {
  const QString path = QFileDialog::getSaveFileName(this, "Export the visible range as PNG",
                                                    QDir::home().filePath("qm471-trend.png"), "PNG pictures (*.png)");
  if (path.isEmpty()) return;
  if (!ExportPng(path)) QMessageBox::warning(this, "QM471 trend", QString("%1 was not written.").arg(path));
}

QString TrendWindow::Readout() const { return readout_->text(); }

}  // namespace plot
