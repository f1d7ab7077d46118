/*
 * Keeps a QCustomPlot in step with a growing record. Take hands new rows to the trace, redraws the
 * shaded stretches when they may have changed and widens the value axis; Show and ShowChannel
 * choose what is seen. The graphs get their points only in Feed, which runs before each replot and
 * asks the trace for the visible range. None of the methods replots, so a change appears at the
 * caller's next replot.
 */
#include "Plot.h"

#include <qcustomplot.h>

namespace plot {

const std::array<unsigned, 4> kChannelRgb{0xd62728, 0x2ca02c, 0x1f77b4, 0xff7f0e};

namespace {

// The colours carry no alpha byte; QColor::fromRgb ignores alpha and makes them opaque.
QColor Rgb(unsigned rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }

std::array<double, 4> Scales(const Settings& settings) {
  std::array<double, 4> scales{};
  for (std::size_t ch = 0; ch < 4; ++ch) scales[ch] = settings.channels[ch].scale;
  return scales;
}

}  // namespace

// Name "Oven" with unit "V" gives "Oven (V)"; without a unit the name stands alone.
std::string ChannelLabel(const ChannelSetting& c) { return c.name + (c.unit.empty() ? "" : " (" + c.unit + ")"); }

Chart::Chart(QCustomPlot& plot, const Settings& settings)
    : plot_(plot), settings_(settings), trace_(Scales(settings)) {
  plot.clearGraphs();
  plot.clearItems();
  // The layer outlives clearItems, so a later Chart on the same plot finds it. Just above the
  // grid, it keeps the shades behind the curves.
  if (plot.layer("shade") == nullptr) plot.addLayer("shade", plot.layer("grid"), QCustomPlot::limAbove);
  auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
  ticker->setDateTimeFormat("yyyy-MM-dd\nHH:mm:ss");
  ticker->setDateTimeSpec(Qt::LocalTime);
  plot.xAxis->setTicker(ticker);
  plot.yAxis->setLabel(QString::fromStdString(settings.channels[0].unit.empty() ? "value" : settings.channels[0].unit));
  plot.legend->setVisible(true);
  for (std::size_t ch = 0; ch < 4; ++ch) {
    QCPGraph* graph = plot.addGraph();
    graph->setName(QString::fromStdString(ChannelLabel(settings.channels[ch])));
    // A cosmetic one-pixel pen: a wider one goes through the raster
    // engine's stroker, which takes some twenty times as long on a dense
    // view.
    graph->setPen(QPen(Rgb(kChannelRgb[ch]), 0));
    graph->setAntialiased(false);  // steps are level and upright: crisp without it
    graph->setLineStyle(QCPGraph::lsStepLeft);
    graph->setAdaptiveSampling(false);  // the points given are already a column's
    graphs_[ch] = graph;
  }
  // The lambda holds `this`, so the Chart must stay at its address while connected.
  feeding_ = QObject::connect(&plot, &QCustomPlot::beforeReplot, &plot, [this] { Feed(); });
}

// The plot may live on, and its next replot would otherwise call Feed on a destroyed Chart.
Chart::~Chart() { QObject::disconnect(feeding_); }

// A negative `to` marks a stretch still open. Shades are rebuilt when the count or the last end
// changes, and on every call while the last one was open, as its drawn end comes from OpenTo.
void Chart::Take(Series& s) {
  const std::size_t before = trace_.Stretches().size();
  const double openBefore = before == 0 ? 0 : trace_.Stretches().back().to;
  const bool wasEmpty = trace_.Empty();
  trace_.Take(s);
  const auto& stretches = trace_.Stretches();
  if (stretches.size() != before || (!stretches.empty() && (stretches.back().to != openBefore || openBefore < 0))) {
    Shade();
  }
  const double low = std::min(0.0, trace_.Low());
  // Headroom of 5% of the span, the span counted as at least 1: values from 2 to 10 give an axis
  // from 0 to 10.5.
  const double high = trace_.High() + 0.05 * std::max(1.0, trace_.High() - low);
  const QCPRange y = plot_.yAxis->range();
  // A range that still covers the data is left alone, so the axis does not shrink by itself.
  if (wasEmpty || low < y.lower || high > y.upper) plot_.yAxis->setRange(low, high);
}

void Chart::SetNow(double now) {
  if (now == now_) return;
  now_ = now;
  // Only an open stretch is drawn up to a point that depends on `now_`.
  if (!trace_.Stretches().empty() && trace_.Stretches().back().to < 0) Shade();
}

void Chart::Show(double from, double to) {
  if (from == 0 && to == 0) {
    from = trace_.First();
    to = std::max(trace_.End(), HoldTo());
  }
  // An axis needs a width: an empty or reversed span becomes one second, so 100 to 100 shows 100
  // to 101.
  if (to <= from) to = from + 1;
  plot_.xAxis->setRange(from, to);
}

void Chart::ShowChannel(std::size_t ch, bool shown) {
  graphs_[ch]->setVisible(shown);
  // The legend entry stays, greyed, while the graph is hidden.
  if (auto* item = plot_.legend->itemWithPlottable(graphs_[ch])) item->setTextColor(shown ? Qt::black : Qt::gray);
}

bool Chart::Shown(std::size_t ch) const { return graphs_[ch]->visible(); }

void Chart::Feed() {
  const QCPRange x = plot_.xAxis->range();
  // The whole widget's width: the axis rect's may not be laid out yet.
  const int columns = plot_.viewport().width();
  const double holdTo = HoldTo();
  QVector<double> keys, values;
  for (std::size_t ch = 0; ch < 4; ++ch) {
    if (!graphs_[ch]->visible()) continue;
    trace_.Visible(ch, x.lower, x.upper, columns, holdTo, keys, values);
    // `true` promises sorted keys and skips QCustomPlot's sort, so Visible must deliver them in
    // ascending order.
    graphs_[ch]->setData(keys, values, true);
  }
}

void Chart::Shade() {
  // The plot owns the items and removeItem deletes them, so the pointers are dropped right after.
  for (QCPAbstractItem* item : shades_) plot_.removeItem(item);
  shades_.clear();
  for (const Stretch& stretch : trace_.Stretches()) {
    const double to = stretch.to < 0 ? trace_.OpenTo(now_) : stretch.to;
    auto* rect = new QCPItemRect(&plot_);
    rect->setLayer("shade");
    // Across, the corners follow the time axis; down, they are fractions of the axis rect, 0 at
    // the top and 1 at the bottom, so a band keeps full height at any value range.
    for (QCPItemPosition* corner : {rect->topLeft, rect->bottomRight}) {
      corner->setTypeX(QCPItemPosition::ptPlotCoords);
      corner->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    rect->topLeft->setCoords(stretch.from, 0);
    rect->bottomRight->setCoords(to, 1);
    rect->setPen(Qt::NoPen);
    rect->setBrush(Rgb(stretch.fault ? kFaultRgb : kStopRgb));
    shades_.push_back(rect);
    if (!stretch.fault) {
      auto* label = new QCPItemText(&plot_);
      label->setLayer("shade");
      label->position->setTypeX(QCPItemPosition::ptPlotCoords);
      label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
      // Midway along the stretch, 5% below the top: from 100 to 160 it sits at 130.
      label->position->setCoords((stretch.from + to) / 2, 0.05);
      label->setText("stopped");
      label->setColor(Qt::darkGray);
      label->setClipToAxisRect(true);
      shades_.push_back(label);
    }
  }
}

}  // namespace plot
