// How long the window's events wait while the readings run: the real program
// with the log on, for some seconds per adapter, through the emulators with
// their timing on. A 1 ms precise timer measures its own lateness, which is
// how long any input (a key, a click, the window manager's ping) would have
// waited for the event loop; the steady state is measured, from one second
// after the log starts. Also the wall time per reading (tick to wink).
//
// Usage: bench_latency [SECONDS per adapter, default 10] [--silent-broker] [ADAPTER ...]
// Adapters: simulated, ds9097u, ds9097u-usb1, ds9097u-9600, ds9097e, ds9490.
// --silent-broker: the window publishes to an MQTT broker that takes the
// connection and never answers (a loopback port that listens and is never
// read).

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "MainWindow.h"
#include "app/Program.h"
#include "ds9097e-emulator/PassiveEmulator.h"
#include "ds9097u-emulator/Ds2480Emulator.h"
#include "ds2482-emulator/I2cBed.h"
#include "ds9490-emulator/UsbBed.h"
#include "tmex/Driver.h"
#include "ui/QM471u1.h"

namespace {

// Sees each tick's timer event arrive, so that its reading can be timed.
class TickStart final : public QObject {
 public:
  QElapsedTimer* clock = nullptr;
  qint64 at = -1;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Timer) at = clock->nsecsElapsed();
    return false;
  }
};

struct Result {
  std::vector<double> waitsMs, readingsMs;
};

Result Measure(tmex::Driver& driver, int seconds) {
  Result result;
  QElapsedTimer clock;
  clock.start();
  qint64 last = -1, steadyFrom = -1;
  QTimer probe;
  probe.setTimerType(Qt::PreciseTimer);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    if (last >= 0 && steadyFrom >= 0 && now >= steadyFrom) {
      result.waitsMs.push_back(std::max(0.0, (now - last) / 1e6 - 1.0));
    }
    last = now;
  });
  TickStart tick;
  tick.clock = &clock;
  QTimer::singleShot(300, [&] {
    TQM471f1* w = MainWindow();
    if (w == nullptr) return;
    w->Timer1()->installEventFilter(&tick);
    QObject::connect(w->RadioButton1(), &QAbstractButton::toggled, [&] {
      if (tick.at >= 0 && steadyFrom >= 0 && tick.at >= steadyFrom) {
        result.readingsMs.push_back((clock.nsecsElapsed() - tick.at) / 1e6);
      }
      tick.at = -1;
    });
    w->buLog()->click();
    steadyFrom = clock.nsecsElapsed() + 1'000'000'000LL;
    probe.start(1);
  });
  QTimer::singleShot(300 + 1000 + seconds * 1000, [] {
    if (TQM471f1* w = MainWindow()) w->buQuit()->click();
  });
  RunProgram(driver);
  return result;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

void WriteIni(int port, int type) {
  std::ofstream("QM471ini.txt", std::ios::binary)
      << "aaQM471ini.txt file\r\n" << port << " port\r\n" << type << " type\r\nIDA:0D00000007A35120\r\n";
}

// A broker that never answers: the kernel completes the handshake of a
// listening socket; nobody accepts or reads, so the CONNECT is never
// answered. Named in qm471.conf.
void SilentBroker() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd, 16);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  std::ofstream("qm471.conf") << "[mqtt]\nbroker=mqtt://127.0.0.1:" << ntohs(address.sin_port)
                              << "\nkeepalive=5\nsite=bench\n";
  std::printf("publishing to a broker that never answers, on port %d\n", ntohs(address.sin_port));
}

// The named adapter's emulator, started, with the configuration file that
// names it.
struct Rig {
  std::unique_ptr<emulator::PtyEmulator> serial;
  std::unique_ptr<emulator::UsbBed> usb;
  std::unique_ptr<emulator::I2cBed> i2c;

  bool Start(const std::string& name, emulator::Options options, tmex::Driver& driver, std::string& error) {
    if (name == "ds9097u-usb1") options.usbLatency = std::chrono::milliseconds(1);
    if (name == "simulated") {
      WriteIni(1, tmex::kTypeSimulated);
    } else if (name == "ds9490") {
      usb = std::make_unique<emulator::UsbBed>(options);
      if (!usb->Start(error)) return false;
      WriteIni(0, tmex::kTypeDs9490);
    } else if (name.rfind("ds2482", 0) == 0) {
      if (name == "ds2482-800") {
        options.bridge.channels = 8;
        options.bridge.channel = 5;
      }
      i2c = std::make_unique<emulator::I2cBed>(options);
      if (!i2c->Start(error)) return false;
      WriteIni(1, tmex::kTypeDs2482);
    } else if (name.rfind("ds9097", 0) == 0) {
      if (name == "ds9097e") serial = std::make_unique<emulator::PassiveEmulator>(options);
      else serial = std::make_unique<emulator::Ds2480Emulator>(options, name == "ds9097u-9600" ? 9600 : 0);
      if (!serial->Start(error)) return false;
      driver.SetPortDevice(4, serial->Path());
      WriteIni(4, name == "ds9097e" ? tmex::kTypeDs9097E : tmex::kTypeDs9097U);
    } else {
      error = "unknown adapter";
      return false;
    }
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (std::string error; !emulator::TestBed::EnsurePreloaded(argv, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  std::vector<std::string> adapters;
  bool silentBroker = false;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--silent-broker") silentBroker = true;
    else adapters.emplace_back(argv[i]);
  }
  if (adapters.empty()) {
    adapters = {"simulated", "ds9097u", "ds9097u-usb1", "ds9097u-9600", "ds9097e", "ds9490", "ds2482", "ds2482-800"};
  }

  const auto dir = std::filesystem::temp_directory_path() / ("qm471-latency-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  if (silentBroker) SilentBroker();
  std::printf("%-14s %10s %10s %10s %9s\n", "adapter", "longest", "p99", "reading", "readings");
  for (const std::string& name : adapters) {
    emulator::Options options;
    options.timing = true;
    options.inputs = {1.01, 2.01, 3.01, 4.01};
    Rig rig;
    tmex::Driver driver;
    if (std::string error; !rig.Start(name, options, driver, error)) {
      std::fprintf(stderr, "%s: %s\n", name.c_str(), error.c_str());
      continue;
    }
    const Result r = Measure(driver, seconds);
    double mean = 0;
    for (double ms : r.readingsMs) mean += ms;
    if (!r.readingsMs.empty()) mean /= static_cast<double>(r.readingsMs.size());
    std::printf("%-14s %7.1f ms %7.1f ms %7.1f ms %9zu\n", name.c_str(),
                r.waitsMs.empty() ? 0.0 : *std::max_element(r.waitsMs.begin(), r.waitsMs.end()),
                Percentile(r.waitsMs, 0.99), mean, r.readingsMs.size());
    std::fflush(stdout);
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
