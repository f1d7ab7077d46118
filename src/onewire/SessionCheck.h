#pragma once
// Session check and problem reports, called between the converter
// transactions' driver steps.

#include <cstdint>
#include <string>

#include "onewire/Link.h"

// Re-establishes the session (while no session error is pending) when the
// driver says it is no longer valid.
void CheckSession(Link& link, uint8_t location);

// place + " " + code + " at location" + location, in one message box; the
// code kept with it, and whether it is a reset's answer.
void ReportProblem(Link& link, uint8_t location, int32_t code, const std::string& place, bool reset = false);
