#pragma once
// The session unit: opens a session and sets up the net in one call, ends a
// session, and turns failures into a short text and a code. It knows nothing
// of the window; the caller passes its handle, text and code.

#include <cstddef>
#include <cstdint>
#include <string>

#include "onewire/Tmex.h"

namespace LX207ba {

std::string UnitVersion();

void StartSession(TmexApi& tmex, int32_t& handle, int16_t port, int16_t adapterType,
                  std::string& errText, std::size_t errCapacity, int32_t& errCode);

void EndSession(TmexApi& tmex, int32_t handle, std::string& errText, std::size_t errCapacity,
                int32_t& errCode);

std::string FormatTmexError(const std::string& text, int32_t code);

// At most 255 characters: a longer text keeps its first 248 and gets "CLIPPED".
std::string ClipMessage(const std::string& text);

}  // namespace LX207ba
