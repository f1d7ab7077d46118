#include "tmex/adapters/serial/SerialMaster.h"

#include "tmex/ResultCodes.h"

namespace tmex {

namespace {
// Generous beside a reply's true time (a 1-Wire search is about 13 ms, a USB
// converter in its default mode adds up to 16 ms) and short enough that a
// silent adapter costs one tick, not a frozen window.
constexpr auto kReplySlack = std::chrono::milliseconds(100);
}  // namespace

int16_t SerialMaster::Exchange(std::span<const uint8_t> out, std::span<uint8_t> in) {
  if (!line_.IsOpen()) return NotReady();
  const auto lineTime = line_.ByteTime() * static_cast<long>(out.size() + in.size());
  const auto timeout = kReplySlack + std::chrono::ceil<std::chrono::milliseconds>(lineTime);
  const int16_t result = line_.Exchange(out, in, timeout);
  return result == kOk ? kOk : Fail(result);
}

int16_t SerialMaster::Fail(int16_t code) {
  ready_ = false;
  lastFailure_ = code;
  line_.Close();
  return code;
}

int16_t SerialMaster::NotReady() const {
  return lastFailure_ < 0 ? lastFailure_ : kErrAdapterTimeout;
}

}  // namespace tmex
