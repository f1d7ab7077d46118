/*
 * Wraps the driver's session calls so that a failure comes back as a short text and a code.
 * StartSession clears the text first, so an empty text afterwards means that both opening and
 * set-up worked; EndSession leaves an earlier text alone when it succeeds.
 */
#include "onewire/LX207ba.h"

namespace LX207ba {
namespace {

constexpr std::size_t kClipKeep = 248;

void Store(std::string& target, std::size_t capacity, const std::string& text) {
  // Cuts to the caller's capacity, which may be smaller than what ClipMessage lets through.
  target = text.substr(0, capacity);
}

}  // namespace

std::string UnitVersion() { return "aca 5 Mar 05"; }

void StartSession(TmexApi& tmex, int32_t& handle, int16_t port, int16_t adapterType,
                  std::string& errText, std::size_t errCapacity, int32_t& errCode) {
  errText.clear();
  handle = tmex.TMExtendedStartSession(port, adapterType, 0);
  // A handle below 1 is the driver's failure code, so it is passed on as errCode.
  if (handle < 1) {
    Store(errText, errCapacity, ClipMessage("L27ba7"));
    errCode = handle;
    return;
  }
  errCode = tmex.TMSetup(handle);
  if (errCode == 1) return;
  std::string text = "L27ba8";
  if (errCode == 3) text += "- MicroLan does not exist.";
  Store(errText, errCapacity, ClipMessage(text));
}

void EndSession(TmexApi& tmex, int32_t handle, std::string& errText, std::size_t errCapacity,
                int32_t& errCode) {
  errCode = tmex.TMEndSession(handle);
  if (errCode != 1) Store(errText, errCapacity, ClipMessage("L27ba9"));
}

std::string FormatTmexError(const std::string& text, int32_t code) {
  return "String: " + text + " Dallas: " + std::to_string(code);
}

std::string ClipMessage(const std::string& text) {
  if (text.size() <= kClipKeep) return text;
  return text.substr(0, kClipKeep) + "CLIPPED";
}

}  // namespace LX207ba
