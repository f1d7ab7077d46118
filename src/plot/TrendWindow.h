#pragma once
// The trend window: the picture of the record, following it as it grows
// unless the user has zoomed or panned away; presets of the time range; a
// cursor that reads the time and the four values off; a legend whose
// entries switch channels on and off; export of the visible range. All of
// it by keyboard too:
//   1..5          the last 10 min, hour, day, week, or all of the record
//   + and -       zoom in and out (as the wheel does)
//   PgUp, PgDn    pan by half the view (as dragging does); Shift+arrows a tenth
//   Left, Right   move the cursor
//   End           back to following new rows; Home the whole record
//   Tab, Space    the buttons and the legend's entries

#include <QTimer>
#include <QWidget>
#include <array>
#include <functional>
#include <string>
#include <vector>
#include <memory>

#include "Follow.h"
#include "Plot.h"

class QCheckBox;
class QCPItemStraightLine;
class QCustomPlot;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace plot {

class TrendWindow : public QWidget {
  Q_OBJECT

 public:
  // `converter`: whose record it is, empty for the converter of
  // QM471ini.txt.
  TrendWindow(Follower& follower, const Settings& settings, const std::string& converter = {},
              QWidget* parent = nullptr);
  // With several converters: a button whose menu opens another's picture
  // beside this one (`open` with its name; empty for the first).
  void OfferConverters(const std::vector<std::string>& names, const std::function<void(const std::string&)>& open);
  ~TrendWindow() override;

  // The time range presets, in seconds; 0 is all of the record.
  static constexpr std::array<double, 5> kPresets{600, 3600, 86400, 7 * 86400, 0};

  void Preset(double span);  // the latest `span`, following
  void Follow();             // back to following new rows
  bool Following() const { return following_; }
  bool ExportCsv(const QString& path, QString& error) const;
  bool ExportPng(const QString& path);
  QString Readout() const;
  QCustomPlot& Picture() { return *plot_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QHBoxLayout* MakeBar();
  QHBoxLayout* MakeLegend();
  QFrame* MakePicture();
  void MakeLabels(QVBoxLayout& layout);
  void WirePlot();
  void Grew();
  void Tick();  // once a second: lines held up to now, the view along
  void Steer(double from, double to);  // a range the program sets, not the user
  void Zoom(double factor);
  void Pan(double fraction);
  void MoveCursor(double t);
  void Described();
  void AskCsv();
  void AskPng();

  Follower& follower_;
  Settings settings_;
  QHBoxLayout* bar_ = nullptr;
  QCustomPlot* plot_;
  QFrame* frame_;
  std::unique_ptr<Chart> chart_;
  Series pending_;
  QPushButton* follow_;
  std::array<QCheckBox*, 4> legend_{};
  QLabel* readout_;
  QLabel* problems_;
  QCPItemStraightLine* cursor_ = nullptr;
  double cursorAt_ = 0;
  bool cursorPlaced_ = false;  // by the user; else it shows the latest row
  bool following_ = true;
  bool steering_ = false;
  double span_ = 0;
  QTimer tick_;
};

}  // namespace plot
