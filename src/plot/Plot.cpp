#include "Plot.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace plot {

const std::array<unsigned, 4> kChannelRgb{0xd62728, 0x2ca02c, 0x1f77b4, 0xff7f0e};

namespace {

QColor Rgb(unsigned rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }

// The stretches as one layerable: drawn from the sorted list for the
// visible range alone, neighbours within a pixel column painted as one, so
// a million stretches cost a redraw what the screen's width costs.
class StretchLayer final : public QCPLayerable {
 public:
  StretchLayer(QCustomPlot& plot, const Trace& trace, const double& now)
      : QCPLayerable(&plot, "shade"), trace_(trace), now_(now) {}

 protected:
  void applyDefaultAntialiasingHint(QCPPainter* painter) const override { painter->setAntialiasing(false); }
  QRect clipRect() const override { return parentPlot()->axisRect()->rect(); }

  void draw(QCPPainter* painter) override {
    const auto& stretches = trace_.Stretches();
    QCPAxis* x = parentPlot()->xAxis;
    const QRect area = clipRect();
    const QCPRange range = x->range();
    // Stretches follow one another in time: the first that may show is
    // found by halving, and drawing ends at the first past the view.
    auto first = std::partition_point(stretches.begin(), stretches.end(), [&](const Stretch& st) {
      return (st.to < 0 ? trace_.OpenTo(now_) : st.to) < range.lower;
    });
    painter->setPen(Qt::NoPen);
    struct Run {
      double left, right;
      bool fault;
    };
    std::optional<Run> run;
    auto paint = [&](const Run& r) {
      const QRectF rect(QPointF(r.left, area.top()), QPointF(std::max(r.right, r.left + 1), area.bottom() + 1));
      painter->fillRect(rect, Rgb(r.fault ? kFaultRgb : kStopRgb));
      if (!r.fault) {
        const QString text = QStringLiteral("stopped");
        const QFontMetrics metrics(painter->font());
        if (metrics.horizontalAdvance(text) + 4 <= rect.width()) {
          painter->setPen(Qt::darkGray);
          painter->drawText(rect.adjusted(0, 0, 0, -area.height() * 0.05), Qt::AlignHCenter | Qt::AlignBottom, text);
          painter->setPen(Qt::NoPen);
        }
      }
    };
    for (auto it = first; it != stretches.end() && it->from <= range.upper; ++it) {
      const double to = it->to < 0 ? trace_.OpenTo(now_) : it->to;
      const double left = std::floor(std::max<double>(x->coordToPixel(it->from), area.left()));
      const double right = std::ceil(std::min<double>(x->coordToPixel(to), area.right() + 1));
      if (run && run->fault == it->fault && left <= run->right + 1) {
        run->right = std::max(run->right, right);
        continue;
      }
      if (run) paint(*run);
      run = Run{left, right, it->fault};
    }
    if (run) paint(*run);
  }

 private:
  const Trace& trace_;
  const double& now_;
};

}  // namespace

std::string ChannelLabel(const ChannelSetting& c) { return c.name + (c.unit.empty() ? "" : " (" + c.unit + ")"); }

Chart::Chart(QCustomPlot& plot, const Settings& settings, const std::string& title)
    : plot_(plot), settings_(settings), trace_(settings.channels) {
  plot.clearGraphs();
  plot.clearItems();
  if (plot.layer("shade") == nullptr) plot.addLayer("shade", plot.layer("grid"), QCustomPlot::limAbove);
  auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
  ticker->setDateTimeFormat("yyyy-MM-dd\nHH:mm:ss");
  ticker->setDateTimeSpec(Qt::LocalTime);
  plot.xAxis->setTicker(ticker);
  // A value axis for each unit, in the channels' order: the first on the
  // left, the second on the right, more beside it; a % or °C channel is
  // not pressed flat against volts.
  QCPAxisRect& rect = *plot.axisRect();
  for (QCPAxis* extra : rect.axes(QCPAxis::atRight)) {
    if (extra != plot.yAxis2) rect.removeAxis(extra);
  }
  plot.yAxis2->setVisible(false);
  std::vector<std::string> units;
  for (std::size_t ch = 0; ch < 4; ++ch) {
    const std::string& unit = settings.channels[ch].unit;
    const auto known = std::find(units.begin(), units.end(), unit);
    const std::size_t n = static_cast<std::size_t>(known - units.begin());
    if (known == units.end()) {
      units.push_back(unit);
      QCPAxis* axis = n == 0 ? plot.yAxis : n == 1 ? plot.yAxis2 : rect.addAxis(QCPAxis::atRight);
      axis->setVisible(true);
      axis->setTickLabels(true);
      axis->setLabel(QString::fromStdString(unit.empty() ? "value" : unit));
    }
    axes_[ch] = n == 0 ? plot.yAxis : n == 1 ? plot.yAxis2 : rect.axes(QCPAxis::atRight).at(static_cast<int>(n - 1));
  }
  // The heading: the converter's name, above the axes.
  if (plot.plotLayout()->rowCount() > 1) plot.plotLayout()->removeAt(0), plot.plotLayout()->simplify();
  if (!title.empty()) {
    plot.plotLayout()->insertRow(0);
    plot.plotLayout()->addElement(0, 0, new QCPTextElement(&plot, QString::fromStdString(title), QFont("sans", 11, QFont::Bold)));
  }
  plot.legend->setVisible(true);
  for (std::size_t ch = 0; ch < 4; ++ch) {
    QCPGraph* graph = plot.addGraph(plot.xAxis, axes_[ch]);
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
  feeding_ = QObject::connect(&plot, &QCustomPlot::beforeReplot, &plot, [this] { Feed(); });
  shades_ = new StretchLayer(plot, trace_, now_);
}

Chart::~Chart() {
  QObject::disconnect(feeding_);
  delete shades_.data();
}

void Chart::Take(Series& s) {
  const bool wasEmpty = trace_.Empty();
  trace_.Take(s);
  if (trace_.Empty()) return;
  // Each unit's axis from its own channels' least to greatest.
  for (std::size_t ch = 0; ch < 4; ++ch) {
    QCPAxis* axis = axes_[ch];
    double low = 0, high = 0;
    bool any = false;
    for (std::size_t other = 0; other < 4; ++other) {
      if (axes_[other] != axis) continue;
      low = any ? std::min(low, trace_.Low(other)) : trace_.Low(other);
      high = any ? std::max(high, trace_.High(other)) : trace_.High(other);
      any = true;
    }
    low = std::min(0.0, low);
    high += 0.05 * std::max(1.0, high - low);
    const QCPRange y = axis->range();
    if (wasEmpty || low < y.lower || high > y.upper) axis->setRange(low, high);
  }
}

bool Chart::Running(double now) const {
  const auto& stretches = trace_.Stretches();
  const bool stopped = !stretches.empty() && stretches.back().to < 0 && !stretches.back().fault;
  return !trace_.Empty() && now - trace_.End() < kRunningWithin && !stopped;
}

// The stretches draw from trace_ and now_ at each redraw.
void Chart::SetNow(double now) { now_ = now; }

void Chart::Show(double from, double to) {
  // What is not given is the record's own: its first row, its last (or now
  // while it is being written).
  if (from == 0) from = trace_.First();
  if (to == 0) to = std::max(trace_.End(), HoldTo());
  if (to <= from) to = from + 1;
  plot_.xAxis->setRange(from, to);
}

void Chart::ShowChannel(std::size_t ch, bool shown) {
  graphs_[ch]->setVisible(shown);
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
    graphs_[ch]->setData(keys, values, true);
  }
}

}  // namespace plot
