#pragma once
// The window's controls that the tick and the log button drive.

#include <string>

class MonitorView {
 public:
  virtual ~MonitorView() = default;
  virtual void ShowReading(int channel, const std::string& text) = 0;  // laADCa..laADCd
  virtual void AppendLog(const std::string& line) = 0;                 // Memo1
  virtual void ClearLog() = 0;
  virtual void Wink() = 0;                                             // RadioButton1
  virtual std::string LogCaption() const = 0;                          // buLog
  virtual void SetLogCaption(const std::string& caption) = 0;
};
