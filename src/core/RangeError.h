#pragma once
// The one exception of the program: a checked conversion to an unsigned byte
// that fails. It leaves the handler and reaches the toolkit's error report.

#include <cstdint>
#include <stdexcept>

class RangeError : public std::range_error {
 public:
  RangeError() : std::range_error("Range check error") {}
};

inline uint8_t CheckedByte(int32_t value) {
  if (value < 0 || value > 255) throw RangeError();
  return static_cast<uint8_t>(value);
}
