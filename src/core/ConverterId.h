#pragma once
// A converter's ID as the files and the messages write it: "IDA:" and the
// sixteen hex digits, the CRC byte first.

#include <string>
#include <string_view>

inline constexpr std::string_view kIdPrefix = "IDA:";

inline std::string IdaText(std::string_view hexDigits) {
  return std::string(kIdPrefix) + std::string(hexDigits);
}
