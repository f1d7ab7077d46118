// One count, every output: the real service on the DS9097U emulator with
// three converters, noise on the first converter's wire and then the first
// pulled for a while, with the HTTP server and a real broker. What each
// output says of each converter's checks is what the fault gave and the
// same everywhere: the readings the service made, Prometheus's metrics,
// Home Assistant's diagnostics, the record and the journal.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <csignal>
#include <fstream>
#include <map>

#include "../http/HttpClient.h"
#include "../mqtt/Broker.h"
#include "../support/PluggedAdapter.h"
#include "../support/TempWorkDir.h"
#include "ServiceRun.h"
#include "config/Settings.h"
#include "tmex/Rom.h"

namespace {

constexpr const char* kFirst = "0D00000007A35120";
struct Further {
  const char* name;
  const char* id;
};
constexpr Further kFurther[] = {{"boiler", "A766554433221120"}, {"shed", "2906E5D4C3B2A120"}};

// The value of the metric line `series`, or -1 without one.
double Metric(const std::string& metrics, const std::string& series) {
  const auto at = metrics.find("\n" + series + " ");
  return at == std::string::npos ? -1 : std::atof(metrics.c_str() + at + series.size() + 2);
}

std::string Labels(const std::string& id, const std::string& name) {
  return "converter=\"" + id + "\",converter_name=\"" + (name.empty() ? "IDA:" + id : name) + "\"";
}

class CountsEverywhere : public ::testing::Test {
 protected:
  void SetUp() override {
    adapter_.options.inputs = {1.0, 2.0, 3.0, 4.0};
    for (const Further& f : kFurther) {
      adapter_.options.converters.push_back({*tmex::RomFromText(f.id), std::array<double, 4>{0.5, 1.5, 2.5, 3.5}});
    }
    adapter_.Plug();
    adapter_.Bind(driver_, 3);
    dir_.WriteIni("3", "5", kFirst);
    broker_.Start();
    std::ofstream conf(kSettingsFileName);
    conf << "[http]\nlisten=127.0.0.1:" << port_ << "\n[mqtt]\nbroker=mqtt://127.0.0.1:" << broker_.Port()
         << "\nsite=shed\n";
    for (const Further& f : kFurther) conf << "[converter " << f.name << "]\nid=" << f.id << "\n";
    conf.close();
    std::filesystem::permissions(kSettingsFileName, std::filesystem::perms(0600));
  }

  TempWorkDir dir_{"counts"};
  PluggedAdapter adapter_{"counts"};
  tmex::Driver driver_;
  ServiceRun run_;
  Broker broker_{{}};
  int port_ = FreePort();
};

TEST_F(CountsEverywhere, ANoisyThenPulledConverterIsCountedAlikeInEveryOutputAndTheOthersAsTheyRead) {
  Subscriber sub(broker_.Port());
  // The first converter's phases, by its own readings: noise, quiet, gone,
  // back; then the outputs are read once its counts stand still.
  enum class Phase { kStarting, kNoisy, kGone, kBack, kDone } phase = Phase::kStarting;
  int firstReadings = 0, phaseAt = 0, droppedWhileGone = 0;
  std::map<std::string, Checks> last;  // each converter's, as its last reading carried them
  std::string metrics, goneMetrics;
  auto noise = [&](uint64_t every) {
    std::lock_guard lock(adapter_.Net().Mutex());
    adapter_.Device().SetWrittenBitNoise(every);
  };
  run_.Run(driver_, [&](int, const Reading& reading) {
    last[reading.converter] = reading.checks;
    if (reading.converter != kFirst) return;
    ++firstReadings;
    switch (phase) {
      case Phase::kStarting:
        if (reading.intact && sub.Count("/diagnostics") >= 3) {
          {
            std::lock_guard lock(adapter_.Net().Mutex());
            adapter_.Device().CorruptPageRead();  // one page whose CRC16 is wrong, for sure
          }
          noise(29);
          phase = Phase::kNoisy;
          phaseAt = firstReadings;
        }
        break;
      case Phase::kNoisy:
        // For at least 40 cycles, and until each check has caught
        // something: a set-up write tried again (after a converter lost its
        // settings to the noise), a read-back mismatch, a wrong CRC16.
        if (firstReadings - phaseAt >= 40 && reading.checks.retries > 0 && reading.checks.readBackMismatches > 0 &&
            reading.checks.Dropped(DropReason::kPageCrcWrong) > 0) {
          noise(0);
          adapter_.SetDeviceGone(true);
          phase = Phase::kGone;
          phaseAt = firstReadings;
        }
        break;
      case Phase::kGone:
        if (firstReadings > phaseAt) {
          EXPECT_FALSE(reading.intact);
          EXPECT_EQ(reading.dropped, DropReason::kNoAnswer);
          ++droppedWhileGone;
        }
        if (firstReadings - phaseAt == 4) goneMetrics = Get(port_, "/metrics").body;
        if (firstReadings - phaseAt >= 6) {
          adapter_.SetDeviceGone(false);
          phase = Phase::kBack;
          phaseAt = firstReadings;
        }
        break;
      case Phase::kBack:
        // Five intact cycles in a row: the counts of drops stand still,
        // and the last diagnostics (at most one a second) have been sent.
        if (!reading.intact) phaseAt = firstReadings;
        if (firstReadings - phaseAt >= 5) {
          metrics = Get(port_, "/metrics").body;
          phase = Phase::kDone;
          ::kill(::getpid(), SIGTERM);
        }
        break;
      case Phase::kDone:
        break;
    }
  }, 90000);
  ASSERT_FALSE(run_.timedOut) << ::testing::PrintToString(run_.journal);
  ASSERT_EQ(phase, Phase::kDone);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  // What the fault gave the first: drops of its own, the outage's each "no
  // answer".
  const Checks& first = last.at(kFirst);
  EXPECT_GE(droppedWhileGone, 6);
  EXPECT_GE(first.Dropped(DropReason::kNoAnswer), static_cast<uint64_t>(droppedWhileGone));
  EXPECT_GT(first.AllDropped(), first.Dropped(DropReason::kNoAnswer)) << "the noise cost no reading";
  EXPECT_GT(first.CrcFailures(), 0u);
  EXPECT_GT(first.intact, 10u);

  std::vector<std::pair<std::string, std::string>> converters{{kFirst, ""}};
  for (const Further& f : kFurther) converters.emplace_back(f.id, f.name);
  for (const auto& [id, name] : converters) {
    SCOPED_TRACE(id);
    const Checks& checks = last.at(id);
    const std::string labels = Labels(id, name);
    // Prometheus: each reason, the CRC failures, the read-back mismatches
    // and retries. Only intact readings go on counting after the metrics.
    for (const DropReasonRow& row : kDropReasons) {
      EXPECT_EQ(Metric(metrics, "qm471_faults_total{" + labels + ",reason=\"" + row.label + "\"}"),
                static_cast<double>(checks.Dropped(row.reason)))
          << row.label << "\n" << metrics;
    }
    // A page whose CRC16 was wrong is a reading dropped for it.
    const uint64_t crc = checks.Dropped(DropReason::kPageCrcWrong);
    EXPECT_EQ(Metric(metrics, "qm471_crc_failures_total{" + labels + "}"), static_cast<double>(crc));
    EXPECT_EQ(Metric(metrics, "qm471_read_back_mismatches_total{" + labels + "}"),
              static_cast<double>(checks.readBackMismatches));
    EXPECT_EQ(Metric(metrics, "qm471_retries_total{" + labels + "}"), static_cast<double>(checks.retries));
    EXPECT_LE(Metric(metrics, "qm471_readings_total{" + labels + "}"), static_cast<double>(checks.intact));
    EXPECT_GT(Metric(metrics, "qm471_readings_total{" + labels + "}"), 10);
    // Home Assistant: the last diagnostics sent.
    const std::vector<std::string> sent = sub.On("qm471/shed/" + id + "/diagnostics");
    ASSERT_FALSE(sent.empty());
    const QJsonObject diagnostics = QJsonDocument::fromJson(QByteArray::fromStdString(sent.back())).object();
    EXPECT_EQ(diagnostics["crc_failures"].toInteger(), static_cast<qint64>(crc)) << sent.back();
    EXPECT_EQ(diagnostics["dropped"].toInteger(), static_cast<qint64>(checks.AllDropped())) << sent.back();
  }

  // The record: the outage is a fault row of the first's own, in the
  // table's words, and the others' files have no fault the first's outage
  // gave them.
  bool outageRow = false;
  for (const auto& file : ServiceRun::Records()) {
    for (const auto& row : file) {
      if (row.at(1) == "fault" && row.back() == RowOf(DropReason::kNoAnswer).text) outageRow = true;
    }
  }
  EXPECT_TRUE(outageRow);
  // The journal: the first said gone once, by its ID, as one read before
  // (no ID to check), and back once, with how long it was away.
  std::size_t gone = 0, back = 0;
  const std::string named = std::string("The converter IDA:") + kFirst;
  for (const std::string& line : run_.Lines("<3>")) {
    gone += line.rfind(named + " no longer answers, after it was read since the start.", 0) == 0;
    EXPECT_EQ(line.find("Check its ID"), std::string::npos) << line;
  }
  for (const std::string& line : run_.Lines("<6>")) back += line.rfind(named + " answers again, after ", 0) == 0;
  EXPECT_EQ(gone, 1u) << ::testing::PrintToString(run_.journal);
  EXPECT_EQ(back, 1u) << ::testing::PrintToString(run_.journal);
  // Home Assistant: the first unavailable while it was gone, and only then;
  // the others available throughout.
  EXPECT_EQ(sub.On(std::string("qm471/shed/") + kFirst + "/availability"),
            (std::vector<std::string>{"online", "offline", "online"}));
  for (const Further& f : kFurther) {
    EXPECT_EQ(sub.On(std::string("qm471/shed/") + f.id + "/availability"), (std::vector<std::string>{"online"})) << f.name;
  }
  // Prometheus while it was gone: its up 0 and no volts of its own; the
  // others' volts served.
  EXPECT_NE(goneMetrics.find("qm471_converter_up{" + Labels(kFirst, "") + "} 0\n"), std::string::npos) << goneMetrics;
  EXPECT_EQ(goneMetrics.find("qm471_channel_volts{" + Labels(kFirst, "")), std::string::npos) << goneMetrics;
  for (const Further& f : kFurther) {
    EXPECT_NE(goneMetrics.find("qm471_channel_volts{" + Labels(f.id, f.name)), std::string::npos) << goneMetrics;
  }
}

}  // namespace
