#include "Plot.h"

#include <qcustomplot.h>

#include <limits>

namespace plot {

const std::array<unsigned, 4> kChannelRgb{0xd62728, 0x2ca02c, 0x1f77b4, 0xff7f0e};

namespace {

QColor Rgb(unsigned rgb) { return QColor::fromRgb(static_cast<QRgb>(rgb)); }

void Shade(QCustomPlot& plot, const Stretch& stretch) {
  auto* rect = new QCPItemRect(&plot);
  rect->setLayer("shade");
  rect->topLeft->setTypeX(QCPItemPosition::ptPlotCoords);
  rect->topLeft->setTypeY(QCPItemPosition::ptAxisRectRatio);
  rect->bottomRight->setTypeX(QCPItemPosition::ptPlotCoords);
  rect->bottomRight->setTypeY(QCPItemPosition::ptAxisRectRatio);
  rect->topLeft->setCoords(stretch.from, 0);
  rect->bottomRight->setCoords(stretch.to, 1);
  const QColor colour = Rgb(stretch.fault ? kFaultRgb : kStopRgb);
  rect->setPen(Qt::NoPen);
  rect->setBrush(colour);
  if (!stretch.fault) {
    auto* label = new QCPItemText(&plot);
    label->setLayer("shade");
    label->position->setTypeX(QCPItemPosition::ptPlotCoords);
    label->position->setTypeY(QCPItemPosition::ptAxisRectRatio);
    label->position->setCoords((stretch.from + stretch.to) / 2, 0.05);
    label->setText("stopped");
    label->setColor(Qt::darkGray);
    label->setClipToAxisRect(true);
  }
}

}  // namespace

void Draw(QCustomPlot& plot, const Series& s, const Settings& settings, double from, double to) {
  plot.clearGraphs();
  plot.clearItems();
  if (plot.layer("shade") == nullptr) plot.addLayer("shade", plot.layer("grid"), QCustomPlot::limAbove);
  auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
  ticker->setDateTimeFormat("yyyy-MM-dd\nHH:mm:ss");
  ticker->setDateTimeSpec(Qt::LocalTime);
  plot.xAxis->setTicker(ticker);
  plot.yAxis->setLabel(QString::fromStdString(settings.channels[0].unit.empty() ? "value" : settings.channels[0].unit));
  plot.legend->setVisible(true);

  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t ch = 0; ch < 4; ++ch) {
    const ChannelSetting& c = settings.channels[ch];
    QCPGraph* graph = plot.addGraph();
    graph->setName(QString::fromStdString(c.name + (c.unit.empty() ? "" : " (" + c.unit + ")")));
    // A cosmetic one-pixel pen: a wider one goes through the raster
    // engine's stroker, which takes some twenty times as long on a week's
    // envelope.
    graph->setPen(QPen(Rgb(kChannelRgb[ch]), 0));
    graph->setAntialiased(false);  // steps are level and upright: crisp without it
    graph->setLineStyle(QCPGraph::lsStepLeft);
    graph->setAdaptiveSampling(true);
    QVector<double> keys, values;
    keys.reserve(static_cast<qsizetype>(s.t.size() + 2 * s.stretches.size() + 1));
    values.reserve(keys.capacity());
    std::size_t next = 0;  // the next stretch to break the line at
    std::size_t nextBreak = 0;
    for (std::size_t i = 0; i < s.t.size(); ++i) {
      // A new file after an earlier run: nothing is known in between.
      while (nextBreak < s.breaks.size() && s.breaks[nextBreak] <= s.t[i]) {
        keys << s.breaks[nextBreak];
        values << nan;
        ++nextBreak;
      }
      // Held until a stretch begins: there the line ends.
      while (next < s.stretches.size() && s.stretches[next].from < s.t[i]) {
        keys << s.stretches[next].from << s.stretches[next].from;
        values << (values.isEmpty() ? nan : values.back()) << nan;
        ++next;
      }
      keys << s.t[i];
      values << s.volts[ch][i] * c.scale;
    }
    // Held up to the record's last row.
    if (!s.t.empty() && s.end > s.t.back() && (next >= s.stretches.size())) {
      keys << s.end;
      values << values.back();
    }
    graph->setData(keys, values, true);
  }
  for (const Stretch& stretch : s.stretches) Shade(plot, stretch);
  if (from == 0 && to == 0 && !s.t.empty()) {
    from = std::min(s.t.front(), s.stretches.empty() ? s.t.front() : s.stretches.front().from);
    to = std::max(s.end, s.t.back());
  }
  if (to <= from) to = from + 1;
  plot.xAxis->setRange(from, to);
  plot.yAxis->rescale();
  QCPRange y = plot.yAxis->range();
  plot.yAxis->setRange(std::min(0.0, y.lower), y.upper + 0.05 * std::max(1.0, y.size()));
}

}  // namespace plot
