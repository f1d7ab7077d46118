// Appending log lines to the log memo as the window configures it: time per
// append over the first and the last 100,000 of 1,000,000 lines, and memory
// per line. Usage: bench_memo [LINES]

#include <QApplication>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "core/Clock.h"
#include "monitor/Tick.h"
#include "ui/QM471u1.h"

namespace {

// Resident memory of this process, found by reading the first word of each status line until
// VmRSS; 0 if there is no such line.
long RssKiB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
    status.ignore(1 << 12, '\n');
  }
  return 0;
}

// The window needs a driver to be constructed, but here lines are appended directly, so each call
// overridden here just answers 0.
class NoTmex final : public TmexApi {
 public:
  int32_t TMExtendedStartSession(int16_t, int16_t, int32_t) override { return 0; }
  int16_t TMSetup(int32_t) override { return 0; }
  int16_t TMValidSession(int32_t) override { return 0; }
  int16_t TMEndSession(int32_t) override { return 0; }
  int16_t TMRom(int32_t, void*, int16_t*) override { return 0; }
  int16_t TMStrongAccess(int32_t, void*) override { return 0; }
  int16_t TMTouchByte(int32_t, int16_t) override { return 0; }
  int16_t TMTouchReset(int32_t) override { return 0; }
};

class NoToolkit final : public Toolkit {
 public:
  void ShowMessage(const std::string&) override {}
  void ShowError(const std::string&) override {}
  void ProcessMessages() override {}
  void Terminate() override {}
  bool Terminated() const override { return false; }
  void SetTitle(const std::string&) override {}
  std::string Title() const override { return "QM471"; }
};

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before QApplication is constructed, which picks the platform then. A platform
  // already named in the environment is kept.
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
  // Qt is shown only the program's name, so the LINES argument stays out of its parsing.
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  const long total = argc > 1 ? std::stol(argv[1]) : 1000000;
  const long slice = total / 10;

  NoTmex tmex;
  NoToolkit toolkit;
  SteadyClock clock;
  TQM471f1 window(tmex, toolkit, clock);
  window.show();
  window.ClearLog();
  QApplication::processEvents();

  MonitorState st{};
  st.BoundarySM = 100;
  st.BoundaryML = 220;
  // Read once the empty window has been shown and its events handled, so that their memory isn't
  // charged to the lines.
  const long before = RssKiB();
  using Clock = std::chrono::steady_clock;
  double firstSlice = 0, lastSlice = 0;
  auto sliceStart = Clock::now();
  for (long i = 0; i < total; ++i) {
    // Four values from 0 to 255 that change at different paces, so the lines differ: i = 1000
    // gives 232, 88, 200 and 77.
    st.AdcValue = {static_cast<int32_t>(i % 256), static_cast<int32_t>((i * 7) % 256),
                   static_cast<int32_t>((i * 13) % 256), static_cast<int32_t>((i / 3) % 256)};
    // Building the reading and its text is timed along with the append, and so is the event
    // handling below.
    window.AppendLog(BuildLogLine(MakeReading(st, true, {}, {}, {}, {})));
    if ((i + 1) % 1000 == 0) QApplication::processEvents();  // let the view catch up as ticks would
    if ((i + 1) % slice == 0) {
      const double ns = std::chrono::duration<double, std::nano>(Clock::now() - sliceStart).count();
      if (i + 1 == slice) firstSlice = ns / static_cast<double>(slice);
      if (i + 1 == total) lastSlice = ns / static_cast<double>(slice);
      // The clock restarts at every slice, so the last figure covers the last tenth alone and
      // shows whether appends slow down as the memo grows.
      sliceStart = Clock::now();
    }
  }
  const long after = RssKiB();
  std::printf("lines appended:             %ld\n", total);
  std::printf("per append, first %ld:  %.1f us\n", slice, firstSlice / 1000);
  std::printf("per append, last %ld:   %.1f us\n", slice, lastSlice / 1000);
  // Growth in KiB spread over the lines: 200,000 KiB more after 1,000,000 lines is printed as 205
  // bytes.
  std::printf("memory per line:            %.0f bytes (RSS %ld -> %ld KiB)\n",
              static_cast<double>(after - before) * 1024.0 / static_cast<double>(total), before, after);
  std::printf("memo blocks:                %d\n", window.Memo1()->blockCount());
  return 0;
}
