#pragma once
// JSON as every output writes it: one string literal and one number format,
// for the publisher's payloads and the HTTP server's answers alike.

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

// A JSON string literal, quotes and all; a control character as \u00XX.
inline std::string JsonString(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A number as the shortest text that reads back as the same double: the
// outputs make their values from counts as the double nearest the decimal
// (3.3, never 3.3000000000000003), so this is the decimal; a time in
// seconds keeps its milliseconds. null for what JSON has no number for.
inline std::string JsonNumber(double value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : "null";
}

// A float as the shortest text that reads back as it.
inline std::string JsonNumber(float value) {
  if (!std::isfinite(value)) return "null";
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, value);
  return error == std::errc() ? std::string(text, end) : "null";
}
