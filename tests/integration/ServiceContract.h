#pragma once
// qm471d through each adapter's emulator, on the adapter rig of the fault
// scenarios: the record's rows are the inputs, a pulled adapter is one
// fault row and a journal line per problem (none twice, however many
// readings fail) with right rows after it, and SIGTERM leaves the file
// complete. The adapters' test files instantiate it.

#include <csignal>
#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>

#include "FaultRecovery.h"
#include "ServiceRun.h"
#include "config/Settings.h"
#include "tmex/Rom.h"

namespace fault_recovery {

class ServiceContract : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    options_.inputs = {1.0, 2.0, 3.0, 4.0};
    rig_ = MakeRig(GetParam(), options_, driver_);
    rig_->Plug();
    dir_.WriteIni(std::to_string(rig_->Port()), std::to_string(rig_->Type()), kRightId);
  }
  void SetInputs(std::array<double, 4> volts) {
    std::lock_guard lock(rig_->Net().Mutex());
    for (int ch = 0; ch < 4; ++ch) rig_->Device().SetInput(ch, volts[static_cast<std::size_t>(ch)]);
  }
  static bool Reads(const Reading& reading, const Counts& counts) { return reading.counts == counts; }
  // The record of each of the three converters (the first, the boiler, the
  // shed), each one file.
  using ThreeFiles = std::array<std::vector<std::vector<std::string>>, 3>;
  static void OneFileEach(ThreeFiles& files) {
    const auto mine = ServiceRun::Records();
    const auto boilers = ServiceRun::Records(nullptr, "boiler", kBoiler);
    const auto sheds = ServiceRun::Records(nullptr, "shed", kShed);
    ASSERT_EQ(mine.size(), 1u);
    ASSERT_EQ(boilers.size(), 1u);
    ASSERT_EQ(sheds.size(), 1u);
    files = {mine[0], boilers[0], sheds[0]};
  }
  // Every reading row of a record (after its first) shows `before` until
  // one shows `after`, and `after` from then on; some rows show `after`.
  static void ExpectTheInputsOfTheirTime(const std::vector<std::vector<std::string>>& rows, const std::string& before,
                                         const std::string& after) {
    bool changed = false;
    int readings = 0;
    for (std::size_t r = 1; r < rows.size(); ++r) {
      const auto& row = rows[r];
      if (row.at(1) != "reading" && row.at(1) != "unchanged") continue;
      ++readings;
      const std::string counts = ServiceRun::Counts(row);
      if (counts == after) changed = true;
      else EXPECT_TRUE(counts == before && !changed) << "row " << r << ": " << counts;
    }
    EXPECT_GT(readings, 0);
    EXPECT_TRUE(changed);
  }

  static constexpr const char* kBoiler = "A766554433221120";
  static constexpr const char* kShed = "2906E5D4C3B2A120";
  // The rig made anew with two more converters, the boiler and the shed,
  // and qm471.conf naming them after `port` ([port]'s keys).
  // Noise on the written bits of three converters, their inputs changed
  // halfway, with `port` in [port].
  void ExpectOnlyTrueRowsUnderNoiseOverThreeConverters(const std::string& port);
  void WithThreeConverters(const std::string& port = {}) {
    options_.converters = {{*tmex::RomFromText(kBoiler), std::array<double, 4>{0.5, 1.5, 2.5, 3.5}},
                           {*tmex::RomFromText(kShed), std::array<double, 4>{4.5, 3.5, 2.5, 0.1}}};
    driver_.ClosePorts();
    rig_.reset();
    rig_ = MakeRig(GetParam(), options_, driver_);
    rig_->Plug();
    std::ofstream(kSettingsFileName) << (port.empty() ? "" : "[port]\n" + port + "\n")
                                     << "[converter boiler]\nid=IDA:" << kBoiler << "\nA_name=Flow\n\n"
                                     << "[converter shed]\nid=" << kShed << "\n";
  }

  TempWorkDir dir_{"service"};
  emulator::Options options_;
  std::unique_ptr<AdapterRig> rig_;  // outlives the driver, which talks to it as it closes
  tmex::Driver driver_;
  ServiceRun run_;
};

TEST_P(ServiceContract, RowsAreTheInputsFromTheFirstReadingAndSigtermLeavesTheFileComplete) {
  bool changed = false;
  const int status = run_.Run(driver_, [&](int, const Reading& reading) {
    if (!changed && Reads(reading, {50, 100, 150, 200})) {
      SetInputs({4.0, 3.0, 2.0, 1.0});
      changed = true;
    } else if (changed && Reads(reading, {200, 150, 100, 50})) {
      ::kill(::getpid(), SIGTERM);
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(run_.timedOut);
  std::string text;
  const auto files = ServiceRun::Records(&text);
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(ServiceRun::Events(files[0]), (std::vector<std::string>{"reading", "reading"}));
  EXPECT_EQ(ServiceRun::Counts(files[0][0]), "50 100 150 200");
  EXPECT_EQ(ServiceRun::Counts(files[0][1]), "200 150 100 50");
  EXPECT_EQ(files[0][1].at(6), "4.00");
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n');
  // Nothing went wrong, and the journal says only how the net is read and
  // where the record is.
  EXPECT_TRUE(run_.Lines("<3>").empty()) << ::testing::PrintToString(run_.journal);
  EXPECT_TRUE(run_.Lines("<4>").empty());
  ASSERT_EQ(run_.Lines("<6>").size(), 2u) << ::testing::PrintToString(run_.journal);
  EXPECT_EQ(run_.Lines("<6>")[0].rfind("Reading 1 converter on the 1-Wire net through ", 0), 0u) << run_.Lines("<6>")[0];
  EXPECT_NE(run_.Lines("<6>")[0].find(" at standard speed."), std::string::npos) << run_.Lines("<6>")[0];
  EXPECT_EQ(run_.Lines("<6>")[1].rfind("Recording to ", 0), 0u);
  struct sigaction now{};
  ::sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_IGN);  // the handlers went with the program; a late signal changes nothing
}

TEST_P(ServiceContract, APulledAdapterIsOneFaultRowAndEachProblemOnceInTheJournalThenRightRows) {
  enum class Stage { kReading, kPulled, kBack } stage = Stage::kReading;
  int pulledAt = 0;
  const int status = run_.Run(driver_, [&](int tick, const Reading& reading) {
    if (stage == Stage::kReading && Reads(reading, {50, 100, 150, 200})) {
      rig_->Unplug();
      stage = Stage::kPulled;
      pulledAt = tick;
    } else if (stage == Stage::kPulled && tick >= pulledAt + 6) {
      rig_->Plug();
      SetInputs({4.0, 3.0, 2.0, 1.0});
      stage = Stage::kBack;
    } else if (stage == Stage::kBack && Reads(reading, {200, 150, 100, 50})) {
      ::kill(::getpid(), SIGTERM);
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(run_.timedOut);
  const auto files = ServiceRun::Records();
  ASSERT_EQ(files.size(), 1u);
  ASSERT_EQ(ServiceRun::Events(files[0]), (std::vector<std::string>{"reading", "fault", "reading"}));
  EXPECT_EQ(ServiceRun::Counts(files[0][2]), "200 150 100 50");
  // The port lost, then missing while it is out, then a session not set up
  // as it comes back: each said once over the six readings it was out.
  const std::vector<std::string> errors = run_.Lines("<3>");
  ASSERT_FALSE(errors.empty());
  EXPECT_LE(errors.size(), 3u) << ::testing::PrintToString(run_.journal);
  EXPECT_EQ(std::set<std::string>(errors.begin(), errors.end()).size(), errors.size());
  // The fault row's note is the journal's first line, which has the
  // adapter table's words after it.
  EXPECT_EQ(errors[0].rfind(files[0][1].at(14) + " \u2014 ", 0), 0u) << errors[0];
}

// Noise on the bits the converter receives (one byte in 29 loses a 1),
// from the set-up on, and the inputs changed halfway: every reading row is
// the inputs of its time, never those of the cycle before once the change
// has been read.
TEST_P(ServiceContract, NoiseOnWrittenBitsGivesOnlyTrueRows) {
  {
    std::lock_guard lock(rig_->Net().Mutex());
    rig_->Device().SetWrittenBitNoise(29);
  }
  bool changed = false;
  const int status = run_.Run(driver_, [&](int tick, const Reading&) {
    if (tick == 30) {
      SetInputs({4.0, 3.0, 2.0, 1.0});
      changed = true;
    } else if (tick == 60) {
      ::kill(::getpid(), SIGTERM);
    }
  });
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(changed);
  const auto files = ServiceRun::Records();
  ASSERT_EQ(files.size(), 1u);
  ExpectTheInputsOfTheirTime(files[0], "50 100 150 200", "200 150 100 50");
}

// The same over three converters on one net, the noise on every one and
// all their inputs changed halfway: each converter's file holds only its
// own inputs of their time; at either speed.
inline void ServiceContract::ExpectOnlyTrueRowsUnderNoiseOverThreeConverters(const std::string& port) {
  WithThreeConverters(port);
  std::vector<tmex::net::Ds2450*> chips{&rig_->Device()};
  for (const auto& chip : rig_->Converters()) chips.push_back(chip.get());
  {
    std::lock_guard lock(rig_->Net().Mutex());
    for (tmex::net::Ds2450* chip : chips) chip->SetWrittenBitNoise(29);
  }
  bool changed = false;
  const int status = run_.Run(driver_, [&](int tick, const Reading&) {
    if (tick == 90) {
      std::lock_guard lock(rig_->Net().Mutex());
      for (tmex::net::Ds2450* chip : chips) {
        for (int ch = 0; ch < 4; ++ch) chip->SetInput(ch, 4.0 - ch);
      }
      changed = true;
    } else if (tick == 180) {
      ::kill(::getpid(), SIGTERM);
    }
  }, 40000);
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(changed);
  ThreeFiles files;
  ASSERT_NO_FATAL_FAILURE(OneFileEach(files));
  ExpectTheInputsOfTheirTime(files[0], "50 100 150 200", "200 150 100 50");
  ExpectTheInputsOfTheirTime(files[1], "25 75 125 175", "200 150 100 50");
  ExpectTheInputsOfTheirTime(files[2], "225 175 125 5", "200 150 100 50");
}

TEST_P(ServiceContract, NoiseOnWrittenBitsGivesOnlyTrueRowsOverThreeConverters) {
  ExpectOnlyTrueRowsUnderNoiseOverThreeConverters("");
}

TEST_P(ServiceContract, AtOverdriveNoiseOnWrittenBitsGivesOnlyTrueRowsOverThreeConverters) {
  ExpectOnlyTrueRowsUnderNoiseOverThreeConverters("speed=overdrive");
}

// speed=overdrive: the rows are the inputs and the converter is left in
// overdrive where the adapter has it; the passive adapter has none, says so
// once, and the service reads on at standard speed.
TEST_P(ServiceContract, AtOverdriveTheRowsAreTheInputsWhereverTheAdapterHasIt) {
  std::ofstream(kSettingsFileName) << "[port]\nspeed=overdrive\n";
  int intact = 0;
  const int status = run_.Run(driver_, [&](int, const Reading& reading) {
    EXPECT_TRUE(!reading.intact || Reads(reading, {50, 100, 150, 200}));
    if (reading.intact && ++intact == 5) ::kill(::getpid(), SIGTERM);
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(run_.timedOut) << ::testing::PrintToString(run_.journal);
  const auto files = ServiceRun::Records();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(ServiceRun::Events(files[0]), (std::vector<std::string>{"reading"})) << ::testing::PrintToString(files[0]);
  EXPECT_TRUE(run_.Lines("<3>").empty()) << ::testing::PrintToString(run_.journal);
  const bool passive = GetParam() == "DS9097E";
  EXPECT_EQ(run_.Lines("<4>"), passive ? std::vector<std::string>{"The adapter has no overdrive: the converters are "
                                                                  "read at standard speed."}
                                       : std::vector<std::string>{});
  std::lock_guard lock(rig_->Net().Mutex());
  EXPECT_EQ(rig_->Device().At(), passive ? tmex::net::Speed::kStandard : tmex::net::Speed::kOverdrive);
}

// At overdrive, a converter that lost its power is back at standard speed
// on its power-on settings: it is set up again and read at overdrive again,
// its rows the inputs throughout.
TEST_P(ServiceContract, AtOverdriveAPowerCycledConverterComesBackThere) {
  std::ofstream(kSettingsFileName) << "[port]\nspeed=overdrive\n";
  int before = 0, after = 0;
  const int status = run_.Run(driver_, [&](int, const Reading& reading) {
    EXPECT_TRUE(!reading.intact || Reads(reading, {50, 100, 150, 200}));
    if (!reading.intact) return;
    if (before < 3 && ++before == 3) {
      rig_->PowerCycleDevice();
    } else if (before == 3 && ++after == 3) {
      ::kill(::getpid(), SIGTERM);
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(run_.timedOut) << ::testing::PrintToString(run_.journal);
  EXPECT_EQ(after, 3);
  EXPECT_TRUE(run_.Lines("<3>").empty()) << ::testing::PrintToString(run_.journal);
  std::lock_guard lock(rig_->Net().Mutex());
  EXPECT_EQ(rig_->Device().At(), GetParam() == "DS9097E" ? tmex::net::Speed::kStandard : tmex::net::Speed::kOverdrive);
}

// At overdrive, a converter that cannot go there: two cycles without its
// reading, then read at standard speed alone and said once, by name; the
// others read at overdrive throughout. The passive adapter reads them all
// at standard speed.
TEST_P(ServiceContract, AtOverdriveAConverterThatCannotIsReadAtStandardSpeedAloneAndSaidOnce) {
  options_.withoutOverdrive = {*tmex::RomFromText(kBoiler)};
  WithThreeConverters("speed=overdrive");
  std::map<std::string, int> intact;
  const int status = run_.Run(driver_, [&](int, const Reading& reading) {
    if (reading.intact) ++intact[reading.converter];
    if (intact.size() == 3 && std::all_of(intact.begin(), intact.end(), [](const auto& i) { return i.second >= 5; })) {
      ::kill(::getpid(), SIGTERM);
    }
  });
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(run_.timedOut) << ::testing::PrintToString(run_.journal);
  const bool passive = GetParam() == "DS9097E";
  EXPECT_EQ(ServiceRun::Events(ServiceRun::Records().at(0)), (std::vector<std::string>{"reading"}));
  EXPECT_EQ(ServiceRun::Events(ServiceRun::Records(nullptr, "shed", kShed).at(0)), (std::vector<std::string>{"reading"}));
  const std::vector<std::string> boilers = passive ? std::vector<std::string>{"reading"}
                                                   : std::vector<std::string>{"fault", "reading"};
  EXPECT_EQ(ServiceRun::Events(ServiceRun::Records(nullptr, "boiler", kBoiler).at(0)), boilers);
  EXPECT_TRUE(run_.Lines("<3>").empty()) << ::testing::PrintToString(run_.journal);
  EXPECT_EQ(run_.Lines("<4>"),
            (std::vector<std::string>{passive ? std::string("The adapter has no overdrive: the converters are read at "
                                                            "standard speed.")
                                              : std::string("The converter boiler (IDA:") + kBoiler +
                                                    ") gives no reading it can trust at overdrive on this net: it is "
                                                    "read at standard speed, and at overdrive again in an hour."}));
}

// Three converters on one net, two of them named in qm471.conf: each has
// its own record from the first cycle. One pulled for ten seconds has one
// fault stretch in its own file and its problem said once, while the other
// two go on reading every cycle.
TEST_P(ServiceContract, ThreeConvertersEachTheirOwnRecordAndOnePulledIsOnlyItsOwnFault) {
  WithThreeConverters();
  const std::shared_ptr<tmex::net::Ds2450> boiler = rig_->Converters().at(0);
  const Counts first{50, 100, 150, 200}, boilers{25, 75, 125, 175}, sheds{225, 175, 125, 5};

  enum class Stage { kReading, kPulled, kBack } stage = Stage::kReading;
  std::map<std::string, int> intact, dropped;  // by converter, from its first intact reading
  std::chrono::nanoseconds pulledAt{};
  int boilerBack = 0;
  const int status = run_.Run(
      driver_,
      [&](int, const Reading& reading) {
        if (reading.intact) ++intact[reading.converter];
        else if (intact.count(reading.converter) != 0) ++dropped[reading.converter];
        if (reading.intact) {
          const Counts& want = reading.converter == kBoiler ? (stage == Stage::kBack ? Counts{5, 10, 15, 20} : boilers)
                               : reading.converter == kShed ? sheds
                                                            : first;
          EXPECT_EQ(reading.counts, want) << reading.converter;
        }
        if (stage == Stage::kReading && intact.size() == 3 && reading.converter == kShed) {
          std::lock_guard lock(rig_->Net().Mutex());
          rig_->Net().Detach(boiler.get());
          stage = Stage::kPulled;
          pulledAt = reading.mono;
        } else if (stage == Stage::kPulled && reading.mono - pulledAt >= std::chrono::seconds(10)) {
          std::lock_guard lock(rig_->Net().Mutex());
          boiler->PowerOn();  // it lost its power while it was out
          for (int ch = 0; ch < 4; ++ch) boiler->SetInput(ch, 0.1 * (ch + 1));
          rig_->Net().Attach(boiler);
          stage = Stage::kBack;
        } else if (stage == Stage::kBack && reading.converter == kBoiler && reading.intact && ++boilerBack == 3) {
          ::kill(::getpid(), SIGTERM);
        }
      },
      40000);
  EXPECT_EQ(status, 0);
  EXPECT_FALSE(run_.timedOut);
  ASSERT_EQ(stage, Stage::kBack);
  // The other two read at every cycle throughout.
  EXPECT_EQ(dropped[kRightId], 0);
  EXPECT_EQ(dropped[kShed], 0);
  EXPECT_GT(dropped[kBoiler], 20);

  ThreeFiles files;
  ASSERT_NO_FATAL_FAILURE(OneFileEach(files));
  const auto& mine = files[0];
  const auto& boilerFile = files[1];
  const auto& shedFile = files[2];
  EXPECT_EQ(ServiceRun::Events(mine), (std::vector<std::string>{"reading"}));
  EXPECT_EQ(ServiceRun::Counts(mine[0]), "50 100 150 200");
  EXPECT_EQ(ServiceRun::Events(shedFile), (std::vector<std::string>{"reading"}));
  EXPECT_EQ(ServiceRun::Counts(shedFile[0]), "225 175 125 5");
  ASSERT_EQ(ServiceRun::Events(boilerFile), (std::vector<std::string>{"reading", "fault", "reading"}));
  EXPECT_EQ(ServiceRun::Counts(boilerFile[0]), "25 75 125 175");
  EXPECT_EQ(ServiceRun::Counts(boilerFile[2]), "5 10 15 20");

  // Its problem, once, by its name; nothing else went wrong.
  const std::vector<std::string> errors = run_.Lines("<3>");
  ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(run_.journal);
  // Read before: the net is to be checked, not its ID.
  EXPECT_EQ(errors[0].rfind(std::string("The converter boiler (IDA:") + kBoiler +
                                ") no longer answers, after it was read since the start. Check the wiring",
                            0),
            0u)
      << errors[0];
  EXPECT_TRUE(run_.Lines("<4>").empty()) << ::testing::PrintToString(run_.journal);
  // How the net is read, where each record is, and the boiler back.
  const std::vector<std::string> told = run_.Lines("<6>");
  ASSERT_EQ(told.size(), 5u) << ::testing::PrintToString(run_.journal);
  EXPECT_EQ(told[0].rfind("Reading 3 converters on the 1-Wire net through ", 0), 0u) << told[0];
  EXPECT_EQ(told.back().rfind(std::string("The converter boiler (IDA:") + kBoiler + ") answers again, after ", 0), 0u)
      << told.back();
}

}  // namespace fault_recovery
