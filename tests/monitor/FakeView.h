#pragma once

#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "monitor/ChangeLog.h"
#include "monitor/LogFile.h"
#include "monitor/MonitorView.h"
#include "monitor/Reading.h"
#include "monitor/Tick.h"

// The view and the record in one, as the tick and the Log button see them.
struct FakeView : MonitorView, RecordSink {
  std::array<std::string, 4> readings{"laADCa", "laADCb", "laADCc", "laADCd"};
  std::vector<std::string> log{"note 1", "note 2"};
  int winks = 0;
  std::string caption = "Log";
  int recordsBegun = 0;
  std::vector<LogRow> rows;
  std::string problem;  // the first problem the next reading asks for

  void ShowReading(int channel, const std::string& text) override {
    readings.at(static_cast<std::size_t>(channel)) = text;
  }
  void AppendLog(const std::string& line) override { log.push_back(line); }
  void ClearLog() override { log.clear(); }
  void Wink() override { ++winks; }
  void SetLogCaption(const std::string& c) override { caption = c; }
  void Begin() override { ++recordsBegun; }
  void Record(const LogRow& row) override { rows.push_back(row); }

  // The log over `st` into this view, made at its first use.
  ChangeLog& Log(MonitorState& st) {
    auto& log = logs_[&st];
    if (!log) log = std::make_unique<ChangeLog>(st, *this, *this);
    return *log;
  }

 private:
  std::map<const MonitorState*, std::unique_ptr<ChangeLog>> logs_;
};

// The intact reading the state holds.
inline Reading ReadingOf(const MonitorState& st) { return MakeReading(st, true, {}, {}, {}, {}); }

// A tick after the converter was read: the reading the state holds, with
// the view's problem as its own, shown and logged at monotonic time `at`.
inline void ShowAndLog(MonitorState& st, FakeView& view, bool intact = true, DropReason why = DropReason::kNone,
                       std::chrono::nanoseconds at = {}) {
  std::vector<Problem> problems;
  if (!view.problem.empty()) problems.push_back(Problem::Error(Problem::Kind::kOther, view.problem));
  ShowAndLog(st.AdcValue, MakeReading(st, intact, problems, why, {}, at), view, view.Log(st));
}

inline void LogClick(MonitorState& st, FakeView& view) { view.Log(st).Click(); }
