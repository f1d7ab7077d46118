#pragma once
// What a front end shows of the monitoring: the window's controls, or the
// service's nothing.

#include <filesystem>
#include <string>

class MonitorView {
 public:
  virtual ~MonitorView() = default;
  virtual void ShowReading(int channel, const std::string& text) = 0;  // laADCa..laADCd
  virtual void AppendLog(const std::string& line) = 0;                 // Memo1
  virtual void ClearLog() = 0;
  virtual void Wink() = 0;                                             // RadioButton1
  // buLog: what the next click does, drawn from the log's state.
  virtual void SetLogCaption(const std::string& caption) = 0;
  // The record file now written, or an empty path while there is none.
  virtual void ShowRecord(const std::filesystem::path& /*file*/) {}
};
