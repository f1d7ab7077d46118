#pragma once
// What a front end shows of the monitoring (the window's controls, or a
// service's nothing), and where a reading's rows go.

#include <filesystem>
#include <string>

#include "monitor/LogFile.h"

class MonitorView {
 public:
  virtual ~MonitorView() = default;
  virtual void ShowReading(int channel, const std::string& text) = 0;  // laADCa..laADCd
  virtual void AppendLog(const std::string& line) = 0;                 // Memo1
  virtual void ClearLog() = 0;
  virtual void Wink() = 0;                                             // RadioButton1
  virtual std::string LogCaption() const = 0;                          // buLog
  virtual void SetLogCaption(const std::string& caption) = 0;
  // The record file now written, or an empty path while there is none.
  virtual void ShowRecord(const std::filesystem::path& /*file*/) {}
};

// The log's record: the first start of the log begins it, and every event
// of the log becomes one row of it, with the time it is recorded.
class RecordSink {
 public:
  virtual ~RecordSink() = default;
  virtual void BeginRecord() = 0;
  virtual void Record(const LogRow& row) = 0;
  // The text of the first problem asked to be shown during the running
  // tick, or nothing.
  virtual std::string FirstProblem() const = 0;
};
