// qm471-plot: the reader on a table of sound and broken records, and the
// picture that --png renders, checked by its pixels.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QProcess>
#include <QSignalSpy>
#include <cmath>
#include <random>
#include <filesystem>
#include <fstream>

#include "../support/InZone.h"
#include "monitor/LogFile.h"
#include "plot/Follow.h"
#include "plot/Plot.h"
#include "plot/Record.h"
#include "plot/Trace.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kT0 = "2026-12-24T14:00:00.000+01:00";  // 13:00:00 UTC

// A reading row at `seconds` after kT0 with the four volts.
std::string Reading(int seconds, double a, double b, double c, double d) {
  // Counted from the same UTC instant as kT0 and At, so a row made with `seconds` is expected back
  // as exactly At(seconds).
  const WallTime t = std::chrono::system_clock::from_time_t(UtcSeconds(2026, 12, 24, 13, 0, 0) + seconds);
  // Volts become counts of 0.02 V. Adding 0.5 before the cast rounds to the nearest count, as a
  // quotient a hair below 75 for 1.5 V would otherwise be cut to 74. This holds for volts of zero
  // and above.
  const auto count = [](double v) { return static_cast<int32_t>(v / 0.02 + 0.5); };
  return FormatRow({LogRow::Event::kReading, {count(a), count(b), count(c), count(d)}, {'S', 'M', 'M', 'M'}, {}}, t);
}
std::string Event(int seconds, LogRow::Event event, const std::string& note = {}) {
  const WallTime t = std::chrono::system_clock::from_time_t(UtcSeconds(2026, 12, 24, 13, 0, 0) + seconds);
  return FormatRow({event, {}, {}, note}, t);
}
double At(int seconds) { return static_cast<double>(UtcSeconds(2026, 12, 24, 13, 0, 0) + seconds); }

// Gives each test a folder of its own, named by process and counter so that tests run in parallel
// or one after another never see each other's records. The destructor removes the folder with all
// that was written there.
class PlotFiles : public ::testing::Test {
 protected:
  PlotFiles() {
    dir_ = fs::temp_directory_path() / ("qm471-plot-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    fs::create_directories(dir_);
  }
  ~PlotFiles() override { fs::remove_all(dir_); }
  fs::path Write(const std::string& name, const std::vector<std::string>& lines, bool lastLineEnd = true,
                 bool header = true) {
    std::ofstream out(dir_ / name, std::ios::binary);
    if (header) out << kLogHeader << "\n";
    for (std::size_t i = 0; i < lines.size(); ++i) out << lines[i] << (i + 1 < lines.size() || lastLineEnd ? "\n" : "");
    return dir_ / name;
  }
  InZone zone_{kCentralEurope};
  fs::path dir_;
  static inline int counter_ = 0;
};

TEST(PlotTime, TheRecordsTimeWithItsOffset) {
  double t = 0;
  ASSERT_TRUE(plot::ParseTime(kT0, t));
  EXPECT_EQ(t, At(0));
  // 12:00 at an offset of -01:00 is 13:00 UTC, the same instant as kT0's 14:00 at +01:00. The
  // quarter second is exact in binary, so the doubles can be compared for equality.
  ASSERT_TRUE(plot::ParseTime("2026-12-24T12:00:00.250-01:00", t));
  EXPECT_EQ(t, At(0) + 0.25);
  // Refused are a space in place of the T, here also without milliseconds and offset, and an
  // offset with a letter in it.
  EXPECT_FALSE(plot::ParseTime("2026-12-24 14:00:00", t));
  EXPECT_FALSE(plot::ParseTime("2026-12-24T14:00:00.000+01:0x", t));
}

TEST_F(PlotFiles, StepsFaultAndStopStretchesAcrossADaysSeam) {
  Write("QM471log-20261224-140000.csv", {Reading(0, 1, 2, 3, 4), Event(10, LogRow::Event::kFault, "no answer"),
                                         Event(11, LogRow::Event::kFault, "ignored: one stretch"), Reading(20, 1.5, 2, 3, 4),
                                         Event(30, LogRow::Event::kStop), Event(40, LogRow::Event::kResume)});
  // The next day's file, a second after the last row: one time line.
  Write("QM471log-20261225-000000.csv", {Reading(41, 2, 2, 3, 4)});
  const plot::Series s = plot::ReadRecords(plot::RecordFiles(dir_));
  // The message is evaluated only when the expectation fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(s.problems.empty()) << s.problems.front();
  ASSERT_EQ(s.t, (std::vector<double>{At(0), At(20), At(41)}));
  EXPECT_EQ(s.volts[0], (std::vector<double>{1.0, 1.5, 2.0}));
  EXPECT_EQ(s.volts[3], (std::vector<double>{4.0, 4.0, 4.0}));
  // The fault at 10 lasts until the next reading at 20, and the second fault row at 11 opens no
  // stretch of its own. The stop at 30 is ended by the resume at 40, not by the reading at 41.
  ASSERT_EQ(s.stretches.size(), 2u);
  EXPECT_TRUE(s.stretches[0].fault);
  EXPECT_EQ(s.stretches[0].from, At(10));
  EXPECT_EQ(s.stretches[0].to, At(20));
  EXPECT_FALSE(s.stretches[1].fault);
  EXPECT_EQ(s.stretches[1].from, At(30));
  EXPECT_EQ(s.stretches[1].to, At(40));
  EXPECT_TRUE(s.breaks.empty());  // a running monitor's seam
}

// A folder of several converters' records: each picture takes its own
// converter's files only, in the order they were made, and a further
// converter's line before the header is part of its file.
TEST_F(PlotFiles, EachConvertersPictureTakesItsOwnFilesOnly) {
  Write("QM471log-20261224-140000.csv", {Reading(0, 1, 2, 3, 4)});
  // As plain text this name sorts before the one without a number, since '-' comes before '.'. The
  // expected order 1.0, 1.5 therefore needs the files sorted by their parsed parts, not by their
  // names.
  Write("QM471log-20261224-140000-2.csv", {Reading(5, 1.5, 2, 3, 4)});
  {
    // Written by hand because Write puts the header first, and here the converter's line has to
    // stand before it.
    std::ofstream out(dir_ / "QM471log-boiler-20261224-140000.csv", std::ios::binary);
    out << ConverterLine("boiler", "A766554433221120") << "\n" << kLogHeader << "\n" << Reading(0, 0.5, 0.5, 0.5, 0.5) << "\n";
  }
  // A converter's name may itself end in a hyphen and a number, which must not be taken for the
  // file's own number. This file has no converter line, so its name alone assigns it.
  Write("QM471log-tank-2-20261224-140000.csv", {Reading(0, 4, 4, 4, 4)});
  // Has no date and time in its name, so it is no record of any converter.
  Write("QM471log-notes.csv", {});

  const plot::Series first = plot::ReadRecords(plot::RecordFiles(dir_));
  EXPECT_TRUE(first.problems.empty()) << first.problems.front();
  EXPECT_EQ(first.volts[0], (std::vector<double>{1.0, 1.5}));
  const plot::Series boiler = plot::ReadRecords(plot::RecordFiles(dir_, "boiler"));
  EXPECT_TRUE(boiler.problems.empty()) << boiler.problems.front();
  EXPECT_EQ(boiler.volts[0], (std::vector<double>{0.5}));
  EXPECT_EQ(plot::ReadRecords(plot::RecordFiles(dir_, "tank-2")).volts[0], (std::vector<double>{4.0}));
  EXPECT_TRUE(plot::RecordFiles(dir_, "shed").empty());
}

// qm471-plot run to its end: its status and what it said on stderr.
struct PlotRun {
  int status = -1;
  std::string said;
};
PlotRun RunPlot(const QStringList& args) {
  QProcess program;
  program.start(QM471_PLOT, args);
  if (!program.waitForFinished(30000)) {
    program.kill();
    program.waitForFinished();
    return {};
  }
  return {program.exitCode(), program.readAllStandardError().toStdString()};
}

// The topmost row of a channel's colour in a column half-way of a picture.
int TopOf(const QImage& image, unsigned rgb) {
  const QColor want = QColor::fromRgb(static_cast<QRgb>(rgb));
  for (int y = 0; y < image.height(); ++y) {
    const QColor got = image.pixelColor(image.width() / 2, y);
    if (std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) + std::abs(got.blue() - want.blue()) < 70) {
      return y;
    }
  }
  return -1;
}

// A boiler's record beside the first converter's: its A at 4 V, its D at
// 1 V; qm471.conf scales the boiler's A by 0.1, the first's not.
class PlotOfAFurtherConverter : public PlotFiles {
 protected:
  PlotOfAFurtherConverter() {
    Write("QM471log-20261224-140000.csv", {Reading(0, 1, 2, 3, 4), Reading(100, 1, 2, 3, 4)});
    std::ofstream out(boiler_, std::ios::binary);
    out << ConverterLine("boiler", "A766554433221120") << "\n" << kLogHeader << "\n"
        << Reading(0, 4, 3, 2, 1) << "\n" << Reading(100, 4, 3, 2, 1) << "\n";
  }
  // Where the picture drew the boiler's A and D (-1 for none).
  std::pair<int, int> Drawn(const QStringList& inputs, const std::string& conf) {
    std::ofstream(dir_ / "qm471.conf") << conf;
    const fs::path png = dir_ / "boiler.png";
    const PlotRun run = RunPlot(inputs + QStringList{"--png", QString::fromStdString(png.string()), "--size", "800x400"});
    EXPECT_EQ(run.status, 0) << run.said;
    const QImage image(QString::fromStdString(png.string()));
    if (image.isNull()) return {-1, -1};
    return {TopOf(image, plot::kChannelRgb[0]), TopOf(image, plot::kChannelRgb[3])};
  }
  const fs::path boiler_ = dir_ / "QM471log-boiler-20261224-140000.csv";
};

// --converter draws that converter's records with its channels' names,
// not the first's: its A at 4 V is drawn above its D at 1 V.
TEST_F(PlotOfAFurtherConverter, ByNameIsDrawnWithItsOwnChannels) {
  const auto [a, d] = Drawn({QString::fromStdString(dir_.string()), "--converter", "boiler"},
                            "[channels]\nA_name=Battery\n[converter boiler]\nid=A766554433221120\nA_name=Flow\n");
  ASSERT_GE(a, 0);
  ASSERT_GE(d, 0);
  EXPECT_LT(a, d);  // higher volts higher up
}

// Its file given by itself is drawn with its own converter's scales (its
// first line says whose it is): the boiler's A, 0.4 after its scale, is
// below its D at 1; the first's scale would draw it above.
TEST_F(PlotOfAFurtherConverter, ItsFileGivenAloneIsDrawnWithItsOwnScales) {
  const auto [a, d] = Drawn({QString::fromStdString(boiler_.string())},
                            "[channels]\nA_name=Battery\n[converter boiler]\nid=A766554433221120\nA_scale=0.1\n");
  ASSERT_GE(a, 0);
  ASSERT_GE(d, 0);
  EXPECT_GT(a, d);
}

// What gives no picture: said, with a status that is not 0.
struct NoPictureCase {
  const char* name;
  std::vector<std::string> args;  // "DIR" for the folder, "FIRST" and "BOILER" for the files
  int status;
  std::vector<std::string> says;
};
void PrintTo(const NoPictureCase& c, std::ostream* os) { *os << c.name; }
class PlotNothingToDraw : public PlotOfAFurtherConverter, public ::testing::WithParamInterface<NoPictureCase> {};

TEST_P(PlotNothingToDraw, IsSaidAndWritesNoPicture) {
  std::ofstream(dir_ / "qm471.conf") << "[converter boiler]\nid=A766554433221120\n";
  const fs::path empty = dir_ / "others";
  fs::create_directories(empty);
  fs::copy_file(boiler_, empty / boiler_.filename());
  QStringList args;
  for (const std::string& arg : GetParam().args) {
    args << QString::fromStdString(arg == "DIR"      ? dir_.string()
                                   : arg == "OTHERS" ? empty.string()
                                   : arg == "FIRST"  ? (dir_ / "QM471log-20261224-140000.csv").string()
                                   : arg == "BOILER" ? boiler_.string()
                                                     : arg);
  }
  const fs::path png = dir_ / "none.png";
  const PlotRun run = RunPlot(args + QStringList{"--png", QString::fromStdString(png.string())});
  EXPECT_EQ(run.status, GetParam().status) << run.said;
  for (const std::string& text : GetParam().says) EXPECT_NE(run.said.find(text), std::string::npos) << run.said;
  EXPECT_FALSE(fs::exists(png));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlotNothingToDraw,
    ::testing::Values(
        NoPictureCase{"AConverterQm471ConfDoesNotName", {"DIR", "--converter", "nosuch"}, 1,
                      {"qm471.conf has no [converter nosuch]", "no readings of the converter nosuch in "}},
        NoPictureCase{"AFolderWithOtherConvertersRecordsOnly", {"OTHERS"}, 1,
                      {"no readings of the converter of QM471ini.txt in "}},
        NoPictureCase{"FilesOfTwoConverters", {"FIRST", "BOILER"}, 2,
                      {"is a record of the converter of QM471ini.txt and ", " one of the converter boiler: a picture is "
                                                                            "of one converter"}},
        NoPictureCase{"AFileOfAnotherConverterThanNamed", {"BOILER", "--converter", "tank"}, 2,
                      {"is a record of the converter boiler, not of the converter tank"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlotFileNames, TellWhoseRecordAFileIs) {
  struct Case {
    const char* file;
    const char* converter;
    const char* stamp;
    int n;
  };
  // A file without a number is n = 1. The date and time mark where the converter's name ends: in
  // tank-2-20261224-140000-3 the 2 belongs to the name and the 3 is the file's number.
  for (const Case& c : {Case{"QM471log-20261224-140000.csv", "", "20261224-140000", 1},
                        Case{"QM471log-20261224-140000-12.csv", "", "20261224-140000", 12},
                        Case{"QM471log-boiler-20261224-140000.csv", "boiler", "20261224-140000", 1},
                        Case{"QM471log-tank-2-20261224-140000-3.csv", "tank-2", "20261224-140000", 3}}) {
    const auto name = plot::ParseRecordName(c.file);
    ASSERT_TRUE(name) << c.file;
    EXPECT_EQ(name->converter, c.converter) << c.file;
    EXPECT_EQ(name->stamp, c.stamp) << c.file;
    EXPECT_EQ(name->n, c.n) << c.file;
  }
  // One refusal each for a missing date and time, text after .csv, a space in the converter's name
  // and a prefix in small letters.
  for (const char* other : {"QM471log-notes.csv", "QM471log-20261224-140000.csv.bak", "QM471log-a b-20261224-140000.csv",
                            "qm471log-20261224-140000.csv"}) {
    EXPECT_FALSE(plot::ParseRecordName(other)) << other;
  }
}

// One faulty file and what reading it must give. `lastLineEnd` and `header` go to PlotFiles::Write
// as they are.
struct Broken {
  const char* name;
  std::vector<std::string> lines;
  bool lastLineEnd, header;
  std::size_t readings;  // read before the fault
  const char* says;      // after the file's name
};
// GoogleTest finds this by argument type and prints the case's name in its messages in place of
// the object's raw bytes.
void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

class BrokenRecord : public PlotFiles, public ::testing::WithParamInterface<Broken> {};

TEST_P(BrokenRecord, IsReadAsFarAsItIsSoundWithOneMessage) {
  const Broken& b = GetParam();
  const fs::path file = Write("QM471log-20261224-140000.csv", b.lines, b.lastLineEnd, b.header);
  const plot::Series s = plot::ReadRecords({file});
  EXPECT_EQ(s.t.size(), b.readings);
  ASSERT_EQ(s.problems.size(), 1u);
  // The whole text is compared, path included, so a change of wording in the reader has to be made
  // in the table too.
  EXPECT_EQ(s.problems[0], file.string() + b.says);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BrokenRecord,
    ::testing::Values(
        Broken{"WrongHeader", {"time,value", Reading(0, 1, 2, 3, 4)}, true, false, 0,
               ", line 1: not a QM471 record (its first line is not the record's header)"},
        Broken{"TruncatedLastRow", {Reading(0, 1, 2, 3, 4), Reading(1, 1, 2, 3, 4).substr(0, 50)}, false, true, 1,
               ", line 3: a row cut short; read as far as line 2"},
        Broken{"GarbledLine", {Reading(0, 1, 2, 3, 4), "\x01\x02garbage", Reading(2, 1, 2, 3, 4)}, true, true, 1,
               ", line 3: not a record's row; read as far as line 2"},
        Broken{"VoltsThatAreNotNumbers", {Reading(0, 1, 2, 3, 4), std::string(kT0) + ",reading,1,2,3,4,x,y,z,w,S,S,S,S,"},
               true, true, 1, ", line 3: a reading whose volts are not numbers; read as far as line 2"},
        Broken{"UnknownEvent", {std::string(kT0) + ",reboot,,,,,,,,,,,,,"}, true, true, 0,
               ", line 2: an event it does not know; read as far as line 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlotFiles, AFileGrowingWhileReadIsReadUpToItsLastWholeRow) {
  const fs::path file = Write("QM471log-20261224-140000.csv", {Reading(0, 1, 2, 3, 4)});
  // The temporary stream is closed at the end of the statement, so its bytes are in the file
  // before the next read. The cut at 40 characters falls inside the row and leaves it without a
  // line end.
  std::ofstream(file, std::ios::app) << Reading(1, 1, 2, 3, 4).substr(0, 40);  // half written
  plot::Series s = plot::ReadRecords({file});
  EXPECT_EQ(s.t.size(), 1u);
  // The rest of the same row from character 40 on, so that both parts together make one whole row.
  // ReadRecords starts anew each time and now finds two readings.
  std::ofstream(file, std::ios::app) << Reading(1, 1, 2, 3, 4).substr(40) << "\n";
  s = plot::ReadRecords({file});
  EXPECT_EQ(s.t.size(), 2u);
  EXPECT_TRUE(s.problems.empty());
}

TEST_F(PlotFiles, AFollowedFileIsReadOnlyWhereItGrew) {
  const fs::path file = Write("QM471log-20261224-140000.csv", {Reading(0, 1, 2, 3, 4), Reading(1, 1, 2, 3, 4)});
  // The reader keeps its place in the file between calls, and ReadMore returns true only when it
  // has added something to the series.
  plot::RecordReader reader(file);
  plot::Series s;
  EXPECT_TRUE(reader.ReadMore(s));
  EXPECT_EQ(s.t.size(), 2u);
  EXPECT_FALSE(reader.ReadMore(s));  // nothing new
  // Emptied so that what follows shows only newly read rows. The place reached is kept in the
  // reader, so the first two rows do not come back.
  s = plot::Series{};
  // Half a row: left until its line end comes.
  std::ofstream(file, std::ios::app) << Reading(2, 5, 2, 3, 4).substr(0, 40);
  EXPECT_FALSE(reader.ReadMore(s));
  std::ofstream(file, std::ios::app) << Reading(2, 5, 2, 3, 4).substr(40) << "\n" << Event(3, LogRow::Event::kFault, "x") << "\n";
  EXPECT_TRUE(reader.ReadMore(s));
  EXPECT_EQ(s.t, (std::vector<double>{At(2)}));  // only the appended reading
  EXPECT_EQ(s.volts[0], (std::vector<double>{5.0}));
  ASSERT_EQ(s.stretches.size(), 1u);
  // A negative `to` marks a stretch that has not ended. No reading follows the fault at 3, so its
  // end is not known.
  EXPECT_LT(s.stretches[0].to, 0);  // still open: the monitor is in the fault
  EXPECT_TRUE(s.problems.empty());
}

TEST_F(PlotFiles, AFollowedFolderSaysWhenItGrowsAndTakesANewDaysFile) {
  Write("QM471log-20261224-140000.csv", {Reading(0, 1, 2, 3, 4)});
  plot::Follower follower({dir_}, true);
  plot::Series s;
  std::vector<double> taken;
  // Moves the times out of the series at each call, so a row that Read delivered twice would show
  // up twice in `taken`.
  auto take = [&](plot::Series& got) {
    taken.insert(taken.end(), got.t.begin(), got.t.end());
    got.t.clear();
  };
  EXPECT_TRUE(follower.Read(s, take));
  // Set up before the file grows, so that no notice is missed. Its wait runs the event loop until
  // Grew comes and returns false after 5 s without it.
  QSignalSpy grew(&follower, &plot::Follower::Grew);
  std::ofstream(dir_ / "QM471log-20261224-140000.csv", std::ios::app) << Reading(5, 1, 2, 3, 4) << "\n";
  ASSERT_TRUE(grew.wait(5000));
  EXPECT_TRUE(follower.Read(s, take));
  // A file made after the follower started: it must be noticed in the folder and read on from the
  // row at 5 without a break.
  Write("QM471log-20261225-000000.csv", {Reading(10, 1, 2, 3, 4)});
  ASSERT_TRUE(grew.wait(5000));
  EXPECT_TRUE(follower.Read(s, take));
  EXPECT_EQ(taken, (std::vector<double>{At(0), At(5), At(10)}));
  EXPECT_TRUE(s.breaks.empty());
}

// The points drawn for a view, against the rows under it: where there are
// more rows than pixel columns each column's points reach exactly from the
// least to the greatest of its rows, and a line that ends within a column
// ends there too.
struct View {
  const char* name;
  std::size_t rows;
  int columns;
  bool gap;  // a fault stretch in the middle
  bool fewerPointsThanRows;
};
void PrintTo(const View& v, std::ostream* os) { *os << v.name; }
class TraceView : public ::testing::TestWithParam<View> {};

TEST_P(TraceView, DrawsEachColumnFromItsLeastToItsGreatestRow) {
  const View& view = GetParam();
  plot::Series s;
  std::mt19937 random(7);
  std::uniform_real_distribution<double> volts(0, 5.1);
  for (std::size_t i = 0; i < view.rows; ++i) {
    s.t.push_back(1000.0 + 0.3 * static_cast<double>(i));
    for (auto& v : s.volts) v.push_back(std::round(volts(random) / 0.02) * 0.02);
    if (view.gap && i == view.rows / 2) s.stretches.push_back({s.t.back() + 0.1, s.t.back() + 0.2, true});
  }
  s.end = s.t.back();
  const std::vector<double> t = s.t, v = s.volts[1];
  ChannelSettings channels;
  channels[1].scale = 2;
  plot::Trace trace(channels);
  trace.Take(s);
  EXPECT_TRUE(s.t.empty());  // taken, not copied
  const double from = t[view.rows / 10], to = t[view.rows * 9 / 10];
  QVector<double> keys, values;
  trace.Visible(1, from, to, view.columns, trace.HoldTo(0), keys, values);
  EXPECT_EQ(keys.size() < static_cast<qsizetype>(view.rows * 8 / 10), view.fewerPointsThanRows);
  ASSERT_EQ(keys.size(), values.size());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  const double width = (to - from) / view.columns;
  bool brokeInView = false;
  for (int c = 0; c < view.columns; ++c) {
    const double a = from + c * width, b = from + (c + 1) * width;
    double lo = 1e9, hi = -1e9, drawnLo = 1e9, drawnHi = -1e9;
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (t[i] >= a && t[i] < b) lo = std::min(lo, 2 * v[i]), hi = std::max(hi, 2 * v[i]);
    }
    for (qsizetype i = 0; i < keys.size(); ++i) {
      if (keys[i] >= a && keys[i] < b && !std::isnan(values[i])) {
        drawnLo = std::min(drawnLo, values[i]), drawnHi = std::max(drawnHi, values[i]);
      }
      if (keys[i] >= a && keys[i] < b && std::isnan(values[i])) brokeInView = true;
    }
    ASSERT_NEAR(drawnLo, lo, 1e-5) << "column " << c;
    ASSERT_NEAR(drawnHi, hi, 1e-5) << "column " << c;
  }
  EXPECT_EQ(brokeInView, view.gap);
}

// In the third view a column holds about 533 rows, or 160 s, and the 0.1 s fault lies inside one.
// In the fourth a column is only 0.18 s wide, narrower than the 0.3 s between rows.
INSTANTIATE_TEST_SUITE_P(Views, TraceView,
                         ::testing::Values(View{"FewRowsAreDrawnAsTheyAre", 300, 400, false, false},
                                           View{"ManyRowsAsEachColumnsEnvelope", 200000, 700, false, true},
                                           View{"AFaultInsideAColumnEndsTheLineThere", 200000, 300, true, true},
                                           View{"AFaultBetweenFewRowsEndsTheLineThere", 300, 400, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TraceReadout, TheValuesHeldAtATimeAndNoneInAStretchOrAfterTheEnd) {
  plot::Series s;
  s.t = {10, 20, 40};
  s.volts = {std::vector<double>{1, 2, 3}, {1, 1, 1}, {0, 0, 0}, {5, 5, 5}};
  s.stretches = {{25, 40, true}};
  s.end = 40;
  plot::Trace trace;
  trace.Take(s);
  // A value holds from its row until the next: 15 falls to the row at 10, and 24.9 to the row at
  // 20. The stretch from 25 has no value, but its end at 40 belongs to the new row.
  EXPECT_EQ(trace.At(15, trace.HoldTo(0))[0], 1.0);
  EXPECT_EQ(trace.At(24.9, trace.HoldTo(0))[0], 2.0);
  EXPECT_TRUE(std::isnan(trace.At(30, trace.HoldTo(0))[0]));
  EXPECT_EQ(trace.At(40, trace.HoldTo(0))[0], 3.0);
  // HoldTo(0) leaves the record's own end, 40, as the limit; HoldTo(50) lets the last value run on
  // to 50.
  EXPECT_TRUE(std::isnan(trace.At(41, trace.HoldTo(0))[0]));  // not known yet
  EXPECT_EQ(trace.At(41, trace.HoldTo(50))[0], 3.0);          // a running log: held until now
  // Nothing is known before the first row at 10.
  EXPECT_TRUE(std::isnan(trace.At(5, trace.HoldTo(0))[3]));
}

// The times a person gives --from and --to: ISO 8601 with or without its
// zone, to the minute, the second or the millisecond, now, or seconds.
struct UserTimeCase {
  const char* name;
  const char* text;
  bool taken;
  double offset;  // from At(0), when taken
};
class PlotUserTime : public ::testing::TestWithParam<UserTimeCase> {
 protected:
  InZone zone_{kCentralEurope};
};
TEST_P(PlotUserTime, IsTakenAsItIsMeantOrRefused) {
  const UserTimeCase& c = GetParam();
  double t = -1;
  const double now = At(3600);
  EXPECT_EQ(plot::ParseUserTime(c.text, now, t), c.taken) << c.text;
  if (c.taken) EXPECT_DOUBLE_EQ(t, At(0) + c.offset) << c.text;
}
const UserTimeCase kUserTimes[] = {
    {"RecordsOwn", "2026-12-24T14:00:00.000+01:00", true, 0},
    {"Utc", "2026-12-24T13:00:00Z", true, 0},
    {"UtcToTheMinute", "2026-12-24T13:05Z", true, 300},
    {"OffsetWithoutColon", "2026-12-24T15:00:00+0200", true, 0},
    {"MillisecondsShort", "2026-12-24T13:00:00.5Z", true, 0.5},
    {"LocalWithoutAZone", "2026-12-24T14:00:30", true, 30},
    {"LocalWithABlank", "2026-12-24 14:01", true, 60},
    {"Now", "now", true, 3600},
    {"EpochSeconds", "1798117200", true, 1798117200 - At(0)},
    {"DateAlone", "2026-12-24", false, 0},
    {"MonthThirteen", "2026-13-01T00:00Z", false, 0},
    {"OffsetCut", "2026-12-24T14:00:00+01", false, 0},
    {"Word", "yesterday", false, 0},
};
INSTANTIATE_TEST_SUITE_P(Texts, PlotUserTime, ::testing::ValuesIn(kUserTimes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlotFiles, ARecordAfterAMonitorThatWasNotRunningBreaksTheLines) {
  Write("QM471log-20261224-140000.csv", {Reading(0, 1, 2, 3, 4)});
  Write("QM471log-20261224-150000.csv", {Reading(3600, 1, 2, 3, 4)});
  const plot::Series s = plot::ReadRecords(plot::RecordFiles(dir_));
  // The break is set at the last reading before the hour without rows, not at the first one after
  // it.
  EXPECT_EQ(s.breaks, (std::vector<double>{At(0)}));
}

// --png run on the test's folder: the picture, or a failure.
QImage DrawPng(const fs::path& dir, QStringList more = {}) {
  const fs::path png = dir / "picture.png";
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  env.remove("XDG_RUNTIME_DIR");
  program.setProcessEnvironment(env);
  program.start(QM471_PLOT, QStringList{QString::fromStdString(dir.string()), "--png", QString::fromStdString(png.string()),
                                        "--size", "1000x500"} + more);
  EXPECT_TRUE(program.waitForFinished(30000));
  EXPECT_EQ(program.exitCode(), 0);
  // Nothing on the terminal but what is the user's to know.
  EXPECT_EQ(program.readAllStandardError().toStdString(), "");
  return QImage(QString::fromStdString(png.string()));
}

// The rows of an image's column whose pixel is near a colour.
std::vector<int> RowsOf(const QImage& image, int x, unsigned rgb) {
  std::vector<int> ys;
  const QColor want = QColor::fromRgb(static_cast<QRgb>(rgb));
  for (int y = 0; y < image.height(); ++y) {
    const QColor got = image.pixelColor(x, y);
    if (std::abs(got.red() - want.red()) + std::abs(got.green() - want.green()) + std::abs(got.blue() - want.blue()) < 70) {
      ys.push_back(y);
    }
  }
  return ys;
}

// A % channel beside volts: an axis of its own, so that both fill the
// picture's height rather than the volts lying flat at the bottom of 0-80.
TEST_F(PlotFiles, EachUnitHasAnAxisOfItsOwn) {
  std::vector<std::string> rows;
  for (int s = 0; s <= 100; s += 5) rows.push_back(Reading(s, 1, 2, 3, 4));
  Write("QM471log-20261224-140000.csv", rows);
  std::ofstream(dir_ / "qm471.conf") << "[channels]\nD_name=Tank\nD_unit=%\nD_scale=20\n";
  const QImage image = DrawPng(dir_);
  ASSERT_FALSE(image.isNull());
  const std::vector<int> a = RowsOf(image, 400, plot::kChannelRgb[0]), d = RowsOf(image, 400, plot::kChannelRgb[3]);
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(d.empty());
  // 80 % of the percents' 0-84 near the top; 1 V a third up the volts'
  // 0-3.15, where on one axis of 0-84 it would lie on the bottom.
  EXPECT_LT(d.front(), image.height() / 4);
  EXPECT_LT(a.front(), image.height() * 3 / 4) << a.front();
  EXPECT_GT(a.front(), image.height() / 2) << a.front();
}

// The first converter named by a section with its ID: --converter with
// that name draws its own files (QM471log-…), with the section's units.
TEST_F(PlotFiles, TheFirstConverterByItsSectionsNameDrawsItsOwnFiles) {
  std::vector<std::string> rows;
  for (int s = 0; s <= 100; s += 5) rows.push_back(Reading(s, 1, 2, 3, 4));
  Write("QM471log-20261224-140000.csv", rows);
  std::ofstream(dir_ / "QM471ini.txt") << "aaQM471ini.txt file\n0\n5\nIDA:0D00000007A35120\n";
  std::ofstream(dir_ / "qm471.conf") << "[converter tank]\nid=IDA:0D00000007A35120\nD_unit=%\nD_scale=20\n";
  const QImage image = DrawPng(dir_, {"--converter", "tank"});
  ASSERT_FALSE(image.isNull());
  // Its % channel on an axis of its own, near the top, as its section says.
  const std::vector<int> d = RowsOf(image, 400, plot::kChannelRgb[3]);
  ASSERT_FALSE(d.empty());
  EXPECT_LT(d.front(), image.height() / 4);
}

// A record being written, drawn --to now: its lines held up to now, not
// ended at its last row, so a live record does not look dead.
TEST_F(PlotFiles, ALiveRecordIsDrawnToNow) {
  const auto now = std::chrono::system_clock::now();
  auto row = [&](int secondsAgo) {
    return FormatRow({LogRow::Event::kReading, {50, 100, 150, 200}, {'S', 'M', 'M', 'M'}, {}},
                     now - std::chrono::seconds(secondsAgo));
  };
  Write("QM471log-20261224-140000.csv", {row(600), row(400), row(300)});
  const QImage image = DrawPng(dir_, {"--from", QString::number(std::chrono::system_clock::to_time_t(now) - 600), "--to", "now"});
  ASSERT_FALSE(image.isNull());
  // Half-way (300 s ago, the last row) and near the right end.
  for (int x : {600, 880}) {
    for (unsigned rgb : plot::kChannelRgb) EXPECT_FALSE(RowsOf(image, x, rgb).empty()) << x;
  }
}

// The picture by its pixels: each channel's colour at the height of its
// level, the fault stretch shaded, nothing drawn in the stop stretch.
TEST_F(PlotFiles, ThePictureShowsTheChannelsTheFaultShadeAndAnEmptyStop) {
  std::vector<std::string> rows;
  for (int s = 0; s <= 100; s += 5) rows.push_back(Reading(s, 1, 2, 3, 4));
  rows.push_back(Event(100, LogRow::Event::kFault, "no answer"));
  rows.push_back(Reading(200, 1, 2, 3, 4));
  rows.push_back(Event(300, LogRow::Event::kStop));
  rows.push_back(Event(400, LogRow::Event::kResume));
  for (int s = 400; s <= 500; s += 5) rows.push_back(Reading(s, 1, 2, 3, 4));
  Write("QM471log-20261224-140000.csv", rows);
  const fs::path png = dir_ / "picture.png";
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("QT_QPA_PLATFORM");
  program.setProcessEnvironment(env);
  program.start(QM471_PLOT, {QString::fromStdString(dir_.string()), "--png", QString::fromStdString(png.string()),
                             "--size", "1000x500"});
  ASSERT_TRUE(program.waitForFinished(30000));
  ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
  QImage image(QString::fromStdString(png.string()));
  ASSERT_FALSE(image.isNull());
  ASSERT_EQ(image.size(), QSize(1000, 500));

  // The rows of a column whose pixel is of that colour (lines are drawn
  // smoothed: within a little of it).
  auto rowsOf = [&](int x, unsigned rgb) { return RowsOf(image, x, rgb); };
  // Columns: a fifth in (readings), half-way (fault stretch at 100-200 s of
  // 0-500 s is 20-40 %: at 30 %), 70 % (stop stretch 60-80 %), 90 %.
  const int plotLeft = 60, plotRight = 900;  // inside the axis rect, clear of the legend's corner
  auto column = [&](double fraction) { return plotLeft + static_cast<int>(fraction * (plotRight - plotLeft)); };
  std::array<int, 4> heights{};
  for (std::size_t ch = 0; ch < 4; ++ch) {
    const std::vector<int> ys = rowsOf(column(0.1), plot::kChannelRgb[ch]);
    ASSERT_FALSE(ys.empty()) << "channel " << ch;
    heights[ch] = ys.front();
  }
  // Higher volts, higher up: A (1 V) lowest.
  EXPECT_GT(heights[0], heights[1]);
  EXPECT_GT(heights[1], heights[2]);
  EXPECT_GT(heights[2], heights[3]);
  EXPECT_FALSE(rowsOf(column(0.3), plot::kFaultRgb).empty());
  for (unsigned rgb : plot::kChannelRgb) EXPECT_TRUE(rowsOf(column(0.3), rgb).empty()) << "a line in the fault stretch";
  EXPECT_FALSE(rowsOf(column(0.7), plot::kStopRgb).empty());
  for (unsigned rgb : plot::kChannelRgb) EXPECT_TRUE(rowsOf(column(0.7), rgb).empty()) << "a line in the stop stretch";
  for (unsigned rgb : plot::kChannelRgb) EXPECT_FALSE(rowsOf(column(0.9), rgb).empty());
}

}  // namespace
