#pragma once

#include <array>
#include <string>
#include <vector>

#include "monitor/MonitorView.h"

// The view and the record in one, as the tick and the Log button see them.
struct FakeView : MonitorView, RecordSink {
  std::array<std::string, 4> readings{"laADCa", "laADCb", "laADCc", "laADCd"};
  std::vector<std::string> log{"note 1", "note 2"};
  int winks = 0;
  std::string caption = "Log";
  int recordsBegun = 0;
  std::vector<LogRow> rows;
  std::string problem;  // what FirstProblem says

  void ShowReading(int channel, const std::string& text) override {
    readings.at(static_cast<std::size_t>(channel)) = text;
  }
  void AppendLog(const std::string& line) override { log.push_back(line); }
  void ClearLog() override { log.clear(); }
  void Wink() override { ++winks; }
  std::string LogCaption() const override { return caption; }
  void SetLogCaption(const std::string& c) override { caption = c; }
  void BeginRecord() override { ++recordsBegun; }
  void Record(const LogRow& row) override { rows.push_back(row); }
  std::string FirstProblem() const override { return problem; }
};
