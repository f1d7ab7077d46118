#pragma once
// The DS2450's set-up and readout transactions.

#include <chrono>
#include <string>

#include "ds2450/Wire.h"
#include "onewire/Link.h"

using ds2450_wire::kConversionWaitLimit;

// 8-bit conversions on all four channels over the 5.12 V range, outputs and
// alarms off, powered from VCC. Start-up runs it once; a reading runs the
// same writes again whenever the converter may have lost them
// (ConverterSetUp false). Without `writeSettings`, only the start's
// session with what it says, for a transaction that sets the converter up
// itself.
void SetUpAdc(Link& link, bool writeSettings = true);

// One reading of all four channels into AdcValue. True when page 0 arrived
// intact (its CRC16 right) from a converter found on its settings; otherwise
// AdcValue holds zeros, or the previous reading when no session could be
// had, and the reading must not be logged; `why` then says why it was
// dropped (kNone for an intact one).
bool ReadAdc(Link& link, DropReason* why = nullptr);

// Said once when the set-up's writes never reached the converter as sent.
std::string NotTakingSettingsMessage(const MonitorState& st);

// Said once when the converter does not answer its selection.
std::string NotAnsweringMessage(const MonitorState& st);
