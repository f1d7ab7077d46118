/*
 * Asks the driver whether the session still holds, warns and may start it anew when the answer is
 * not 1, and shows failed steps as errors.
 */
#include "onewire/SessionCheck.h"

#include "onewire/LX207ba.h"

void CheckSession(Link& link, uint8_t location) {
  MonitorState& st = link.st;
  st.LastResult = link.tmex.TMValidSession(st.SessionHandle);
  if (st.LastResult == 1) return;
  // The program goes on from it by itself: a warning.
  link.ui.ShowProblem(Problem::Warning(Problem::Kind::kSessionLost,
                                       "Something made session invalid at check " + std::to_string(location) +
                                           ". Problem was: " + std::to_string(st.LastResult) + ". Re-establishing."));
  // A text already in ErrText blocks the restart, and the handle then stays as it was.
  if (st.ErrText.empty()) {
    LX207ba::StartSession(link.tmex, st.SessionHandle, st.PortNum, st.PortType, st.ErrText,
                          kErrTextCapacity, st.ErrCode);
  }
}

void ReportProblem(Link& link, uint8_t location, int32_t code, const std::string& place, bool reset) {
  // Code -1 at location 3 ends in "-1 at location3": to_string widens the uint8_t, so it prints as
  // a number.
  Problem problem = Problem::Error(Problem::Kind::kStepFailed,
                                   place + " " + std::to_string(code) + " at location" + std::to_string(location));
  problem.code = code;
  problem.reset = reset;
  link.ui.ShowProblem(problem);
}
