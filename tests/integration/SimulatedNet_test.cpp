// The program against the simulated converter through the real driver.

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTimer>
#include <filesystem>
#include <set>

#include "../support/WindowFixture.h"
#include "start/DriverBinding.h"
#include "app/Program.h"
#include "ds2450/Adc.h"
#include "tmex/Driver.h"
#include "tmex/adapters/simulated/SimulatedMaster.h"
#include "tmex/net/Ds2450.h"

namespace {

using namespace std::chrono_literals;

// The converter routines on the real driver, reading the converter
// 7F000000001B4A20 on a port of the simulated adapter.
struct Routines {
  Routines(tmex::Driver& driver, int16_t port) : binding(driver), ui(journal), link{st, binding, ui, clock} {
    st.PortNum = port;
    st.PortType = 9;
    st.ChipRom = {0x20, 0x4A, 0x1B, 0, 0, 0, 0, 0x7F};
  }
  DriverBinding binding;
  Journal journal;
  RecordingToolkit ui;
  FakeClock clock;
  MonitorState st{};
  Link link;
};

TEST(SimulatedConverter, SetUpThenReadGivesTheInputsHighBytes) {
  auto clock = std::make_shared<tmex::net::VirtualClock>();
  tmex::Driver driver(clock);
  auto net = std::make_shared<tmex::net::Net>(clock);
  auto chip = std::make_shared<tmex::net::Ds2450>(*tmex::RomFromText("7F000000001B4A20"));
  const double volts[4] = {0.1, 2.0, 4.0, 5.11};
  for (int ch = 0; ch < 4; ++ch) chip->SetInput(ch, volts[ch]);
  net->Attach(chip);
  driver.SetSimulatedNet(6, net);

  Routines program(driver, 6);
  MonitorState& st = program.st;
  RecordingToolkit& ui = program.ui;
  Link& link = program.link;

  SetUpAdc(link);
  EXPECT_TRUE(ui.messages.empty());
  for (uint8_t a = 0x08; a < 0x10; a += 2) {
    EXPECT_EQ(chip->Memory(a, clock->Now()), 0x08);
    EXPECT_EQ(chip->Memory(a + 1, clock->Now()), 0x01);  // POR cleared too
  }
  EXPECT_EQ(chip->Memory(0x1C, clock->Now()), 0x40);

  ReadAdc(link);
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(st.AdcValue, (std::array<int32_t, 4>{5, 100, 200, 255}));
  EXPECT_GT(ui.pumps, 0);  // busy slots while converting: polled, pumping between

  // The next reading follows a change of the inputs.
  chip->SetInput(0, 3.0);
  ReadAdc(link);
  EXPECT_EQ(st.AdcValue[0], 150);
}

// The simulated converter in real time, as the demo runs it, against the
// same reading on a clock that only counts: the reading takes at least its
// bus time, the busy polls see the same conversion, the values are the same.
TEST(SimulatedConverter, RealTimeReadingKeepsItsBusTimeAndItsPolls) {
  struct Run {
    std::chrono::nanoseconds bus{}, wall{};
    int pumps = 0;
    std::array<int32_t, 4> values{};
  };
  auto reading = [](std::shared_ptr<tmex::net::BusClock> clock) {
    tmex::Driver driver(clock);
    auto net = std::make_shared<tmex::net::Net>(clock);
    auto chip = std::make_shared<tmex::net::Ds2450>(*tmex::RomFromText("7F000000001B4A20"));
    for (int ch = 0; ch < 4; ++ch) chip->SetInput(ch, 1.0 + ch);
    net->Attach(chip);
    driver.SetSimulatedNet(6, net);
    Routines program(driver, 6);
    SetUpAdc(program.link);
    program.ui.pumps = 0;
    Run run;
    const auto busStart = clock->Now();
    const auto wallStart = std::chrono::steady_clock::now();
    EXPECT_TRUE(ReadAdc(program.link));
    run.wall = std::chrono::steady_clock::now() - wallStart;
    run.bus = clock->Now() - busStart;
    run.pumps = program.ui.pumps;
    run.values = program.st.AdcValue;
    return run;
  };
  const Run counted = reading(std::make_shared<tmex::net::VirtualClock>());
  const Run real = reading(std::make_shared<tmex::net::RealClock>());
  EXPECT_GT(counted.bus, 40ms);  // a reading's 1-Wire time at regular speed
  // The clock lets a run of operations less than 2 ms apart keep one
  // running deadline (the set-up just before): at most that much is early.
  EXPECT_GE(real.wall + 2ms, counted.bus) << "the reading must take its bus time";
  EXPECT_EQ(real.values, counted.values);
  EXPECT_EQ(counted.values, (std::array<int32_t, 4>{50, 100, 150, 200}));
  // Conversion 2.72 ms, a poll 0.52 ms: five or six busy polls on the wire's
  // own time. In real time never more; fewer only where the thread was held
  // up past the wire's time (a loaded machine), as on real hardware.
  EXPECT_GE(counted.pumps, 5);
  EXPECT_LE(real.pumps, counted.pumps);
}

TEST(SimulatedConverter, AbsentConverterIsReportedAndReadsZero) {
  auto clock = std::make_shared<tmex::net::VirtualClock>();
  tmex::Driver driver(clock);
  Routines program(driver, 1);  // the port holds the demo converter, not this one
  MonitorState& st = program.st;
  RecordingToolkit& ui = program.ui;
  Link& link = program.link;
  SetUpAdc(link);
  EXPECT_TRUE(ui.messages.empty());  // failed selections are not reported
  st.AdcValue = {1, 2, 3, 4};
  ReadAdc(link);
  EXPECT_EQ(st.AdcValue, (std::array<int32_t, 4>{0, 0, 0, 0}));
}

TEST(WholeProgram, LogsReadingsOfTheSimulatedInputs) {
  TempWorkDir dir("program");
  dir.WriteIni("3", "9", "7F000000001B4A20");
  // Real bus timing; inputs step through four levels, 0.7 s each.
  tmex::Driver driver;
  auto net = std::make_shared<tmex::net::Net>(std::make_shared<tmex::net::RealClock>());
  const double levels[4][4] = {
      {1.0, 2.0, 3.0, 4.0}, {1.5, 2.5, 3.5, 4.5}, {0.2, 4.9, 2.2, 1.1}, {3.0, 3.0, 0.0, 5.0}};
  auto started = std::chrono::steady_clock::now();
  net->Attach(std::make_shared<tmex::net::Ds2450>(
      *tmex::RomFromText("7F000000001B4A20"), [&](int ch, tmex::net::Nanos) {
        const auto age = std::chrono::steady_clock::now() - started;
        return levels[(age / 700ms) % 4][ch];
      }));
  driver.SetSimulatedNet(3, net);

  std::vector<std::string> lines;
  BoxCloser closer;
  // Ends once every level has had its line (or the watchdog ends it).
  QTimer::singleShot(200, [&] {
    TQM471f1* w = MainWindow();
    w->buLog()->click();
    QObject::connect(w->RadioButton1(), &QAbstractButton::toggled, w, [&, w] {
      lines = MemoLines(w->Memo1());
      if (lines.size() >= 4) w->close();
    });
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] {
    if (MainWindow() != nullptr) MainWindow()->close();
  });
  guard.start(15000);
  EXPECT_EQ(RunProgram(driver), 0);

  EXPECT_TRUE(closer.boxes.isEmpty()) << closer.boxes.join("|").toStdString();
  ASSERT_GE(lines.size(), 4u);
  const QRegularExpression shape("^\\d{1,3}(\\t\\d{1,3}){3}(\\t[SML]){4}$");
  std::set<std::string> expected;
  for (const auto& level : levels) {
    std::string line;
    for (double v : level) line += std::to_string(std::min(255, static_cast<int>(v / 0.02))) + "\t";
    expected.insert(line);
  }
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(shape.match(QString::fromStdString(line)).hasMatch());
    // A line's readings come from one level (a level change can fall
    // between two channels' conversions, so allow a mix at a boundary).
    const std::string readings = Readings(line);
    int matchedChannels = 0;
    for (const auto& level : levels) {
      int count = 0;
      std::size_t pos = 0;
      for (double v : level) {
        const std::size_t tab = readings.find('\t', pos);
        if (std::stoi(readings.substr(pos, tab - pos)) == std::min(255, static_cast<int>(v / 0.02))) ++count;
        pos = tab + 1;
      }
      matchedChannels = std::max(matchedChannels, count);
    }
    EXPECT_GE(matchedChannels, 2);
    EXPECT_TRUE(expected.count(readings) == 1 || matchedChannels < 4);
  }
  // Most lines are exactly one level.
  long exact = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
    return expected.count(Readings(l)) == 1;
  });
  EXPECT_GE(exact, 3);
}

// The shipped demo configuration starts the program on the simulated
// converter and the readings come in.
TEST(WholeProgram, DemoConfigurationStartsAndReads) {
  TempWorkDir dir("demo");
  std::filesystem::copy_file(std::filesystem::path(QM471_DEMO_DIR) / "QM471ini.txt", "QM471ini.txt");
  tmex::Driver driver;
  BoxCloser closer;
  int winks = 0;
  QString reading;
  QTimer::singleShot(0, [&] {
    QObject::connect(MainWindow()->RadioButton1(), &QRadioButton::toggled, [&] {
      if (++winks == 3) {
        reading = MainWindow()->laADCa()->text();
        MainWindow()->close();
      }
    });
  });
  QTimer safetyNet;  // not a measure; ends with the test
  safetyNet.setSingleShot(true);
  QObject::connect(&safetyNet, &QTimer::timeout, [] { MainWindow()->close(); });
  safetyNet.start(10000);
  EXPECT_EQ(RunProgram(driver), 0);
  EXPECT_TRUE(closer.boxes.isEmpty()) << closer.boxes.join("|").toStdString();
  EXPECT_EQ(winks, 3);
  bool isNumber = false;
  const int value = reading.toInt(&isNumber);
  EXPECT_TRUE(isNumber && value >= 0 && value <= 255) << reading.toStdString();
}

TEST(WholeProgram, EmptyFolderShowsTheGuidanceAndNeverTheWindow) {
  TempWorkDir dir("empty");
  tmex::Driver driver;
  bool windowSeen = false;
  BoxCloser closer([&] {
    if (TQM471f1* w = MainWindow(); w != nullptr && w->isVisible()) windowSeen = true;
  });
  const QStringList& boxes = closer.boxes;
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(RunProgram(driver), 0);
  EXPECT_EQ(boxes.size(), 3);
  EXPECT_TRUE(boxes.value(0).startsWith("Unlike most programs"));
  EXPECT_TRUE(boxes.value(2).endsWith("Program will now terminate."));
  EXPECT_FALSE(windowSeen);
  EXPECT_EQ(MainWindow(), nullptr);  // released
}

}  // namespace
