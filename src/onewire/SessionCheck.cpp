#include "onewire/SessionCheck.h"

#include "onewire/LX207ba.h"

void CheckSession(Link& link, uint8_t location) {
  MonitorState& st = link.st;
  st.LastResult = link.tmex.TMValidSession(st.SessionHandle);
  if (st.LastResult == 1) return;
  link.ui.ShowMessage("Something made session invalid at check " + std::to_string(location) +
                      ". Problem was: " + std::to_string(st.LastResult) + ". Re-establishing.");
  if (st.ErrText.empty()) {
    LX207ba::StartSession(link.tmex, st.SessionHandle, st.PortNum, st.PortType, st.ErrText,
                          kErrTextCapacity, st.ErrCode);
  }
}

void ReportProblem(Link& link, uint8_t location, int32_t code, const std::string& place) {
  link.ui.ShowMessage(place + " " + std::to_string(code) + " at location" +
                      std::to_string(location));
}
