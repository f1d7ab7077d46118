#pragma once
// The DS2450's set-up and readout transactions.

#include <chrono>

#include "onewire/Link.h"

// How long a reading waits for the converter to report completion. The
// longest conversion the device can do (four channels at 16 bits) takes
// 5.28 ms; a failing adapter or a converter that never finishes must not
// hold the window for longer than this.
inline constexpr std::chrono::milliseconds kConversionWaitLimit{50};

// Once per run: 8-bit conversions on all four channels over the 5.12 V
// range, outputs and alarms off, powered from VCC.
void SetUpAdc(Link& link);

// One reading of all four channels into AdcValue.
void ReadAdc(Link& link);
