#pragma once
// qm471d's whole program run in the test's process on a driver of the
// test's own: its standard error kept as the journal would, its readings
// seen as they end, and its record files read back.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "../support/CsvFields.h"
#include "daemon/Daemon.h"
#include "monitor/LogFile.h"
#include "monitor/Monitor.h"
#include "tmex/Driver.h"

class ServiceRun {
 public:
  using OnTick = std::function<void(int tick, const Reading& reading)>;

  // Runs until the program ends (a signal, a refusal) or `limitMs` passed;
  // `onTick` sees every reading as it ends, counted from 1.
  int Run(tmex::Driver& driver, OnTick onTick, int limitMs = 20000) {
    Watch watch;
    watch.on = [this, onTick](const Reading& reading) { onTick(++ticks, reading); };
    DaemonOptions options;
    options.consumers = {&watch};
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [this] {
      timedOut = true;
      QCoreApplication::exit(0);
    });
    guard.start(limitMs);

    std::fflush(stderr);
    const int saved = ::dup(2);
    FILE* captured = std::tmpfile();
    ::dup2(::fileno(captured), 2);
    // Kept as the journal keeps it: the file is the journal's stream, so
    // each line has its priority.
    struct stat file{};
    ::fstat(::fileno(captured), &file);
    ::setenv("JOURNAL_STREAM", (std::to_string(file.st_dev) + ":" + std::to_string(file.st_ino)).c_str(), 1);
    const int status = RunDaemon(driver, options);
    ::unsetenv("JOURNAL_STREAM");
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::rewind(captured);
    char line[4096];
    while (std::fgets(line, sizeof line, captured) != nullptr) {
      std::string text(line);
      if (!text.empty() && text.back() == '\n') text.pop_back();
      journal.push_back(text);
    }
    std::fclose(captured);
    return status;
  }

  // The journal's lines of one priority ("<3>", "<4>", "<6>").
  std::vector<std::string> Lines(const std::string& priority) const {
    std::vector<std::string> lines;
    for (const std::string& line : journal) {
      if (line.rfind(priority, 0) == 0) lines.push_back(line.substr(priority.size()));
    }
    return lines;
  }

  // Every record file of a converter in the working folder (the first's,
  // or that of the further converter `name` with its ID `id`), in the order
  // they were made (by name; QM471log-…-2.csv, made in the same second,
  // after its first): the rows of each, split at commas, without the header
  // (checked).
  static std::vector<std::vector<std::vector<std::string>>> Records(std::string* lastText = nullptr,
                                                                      const std::string& name = {},
                                                                      const std::string& id = {}) {
    const std::string prefix = "QM471log-" + (name.empty() ? std::string() : name + "-");
    std::vector<std::filesystem::path> names;
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      const std::string file = entry.path().filename().string();
      // The first's are QM471log-YYYYMMDD…, a further converter's carry its name.
      if (file.rfind(prefix, 0) == 0 && file.size() > prefix.size() + 8 &&
          std::all_of(file.begin() + static_cast<std::ptrdiff_t>(prefix.size()),
                      file.begin() + static_cast<std::ptrdiff_t>(prefix.size() + 8), ::isdigit)) {
        names.push_back(entry.path());
      }
    }
    auto made = [&](const std::filesystem::path& p) {
      const std::string stem = p.stem().string().substr(prefix.size());  // YYYYMMDD-HHMMSS[-N]
      constexpr std::size_t kStamp = 15;
      return std::make_pair(stem.substr(0, kStamp), stem.size() > kStamp ? std::stoi(stem.substr(kStamp + 1)) : 1);
    };
    std::sort(names.begin(), names.end(), [&](const auto& a, const auto& b) { return made(a) < made(b); });
    std::vector<std::vector<std::vector<std::string>>> files;
    for (const auto& file : names) {
      std::ifstream in(file, std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      if (lastText != nullptr) *lastText = text;
      std::istringstream lines(text);
      std::string line;
      if (!name.empty()) {
        std::getline(lines, line);
        EXPECT_EQ(line, ConverterLine(name, id)) << file;
      }
      std::getline(lines, line);
      EXPECT_EQ(line, kLogHeader) << file;
      auto& rows = files.emplace_back();
      while (std::getline(lines, line)) {
        rows.push_back(CsvFields(line));
      }
    }
    return files;
  }
  static std::vector<std::string> Events(const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::string> events;
    for (const auto& row : rows) events.push_back(row.at(1));
    return events;
  }
  static std::string Counts(const std::vector<std::string>& row) {
    return row.at(2) + " " + row.at(3) + " " + row.at(4) + " " + row.at(5);
  }

  std::vector<std::string> journal;
  int ticks = 0;
  bool timedOut = false;

 private:
  struct Watch final : ReadingConsumer {
    std::function<void(const Reading&)> on;
    void Take(const Reading& reading) override { on(reading); }
  };
};
