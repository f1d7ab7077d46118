#include "tmex/adapters/serial/SerialMaster.h"

#include "tmex/ResultCodes.h"

namespace tmex {

namespace {
// Generous beside a reply's true time (a 1-Wire search is about 13 ms, a USB
// converter in its default mode adds up to 16 ms) and short enough that a
// silent adapter costs one tick, not a frozen window.
constexpr auto kReplySlack = std::chrono::milliseconds(100);

constexpr int kDetectAttempts = 3;
constexpr auto kDetectSettle = std::chrono::milliseconds(60);
}  // namespace

int16_t SerialMaster::DetectExchange(std::span<const uint8_t> out, std::span<uint8_t> in) {
  const auto lineTime = line_.ByteTime() * static_cast<long>(out.size() + in.size());
  const auto timeout = kReplySlack + std::chrono::ceil<std::chrono::milliseconds>(lineTime);
  return line_.Exchange(out, in, timeout);
}

int16_t SerialMaster::Exchange(std::span<const uint8_t> out, std::span<uint8_t> in) {
  if (!line_.IsOpen()) return NotReady();
  const int16_t result = DetectExchange(out, in);
  return result == kOk ? kOk : Fail(result);
}

int16_t SerialMaster::OpenAndDetect(int baud, const std::function<int16_t()>& detect) {
  int attempts = line_.IsOpen() ? 1 : kDetectAttempts;
  int16_t detected = kNoAdapter;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) line_.Pause(kDetectSettle * attempt);
    if (!line_.IsOpen()) {
      const int16_t opened = line_.Open(baud);
      if (opened != kOk) return opened;
      line_.SetPower(true);
    }
    detected = detect();
    if (detected == kErrAdapterGarbled) {
      // A wrong answer, perhaps a late one to an earlier try: power the
      // adapter off, and try again on a fresh port.
      line_.Close();
      attempts = kDetectAttempts;
    } else if (detected != kNoAdapter) {
      break;
    }
  }
  if (detected == kErrAdapterGarbled) detected = kNoAdapter;
  if (detected != kOk && detected != kNoAdapter) line_.Close();
  ready_ = detected == kOk;
  return detected;
}

}  // namespace tmex
