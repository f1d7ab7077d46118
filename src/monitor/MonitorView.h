#pragma once
// The window's controls that the tick and the log button drive.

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

  // The log's record: the first start of the log begins it, and every event
  // of the log becomes one row of it, with the time it is recorded.
  virtual void BeginRecord() = 0;
  virtual void Record(const LogRow& row) = 0;
  // The text of the first problem box asked for during the running tick,
  // or nothing.
  virtual std::string FirstProblem() const = 0;
};
