/*
 * Spells out, touch by touch, the bytes that the two converter writes should put in the journal,
 * so a test can compare whole journals with ==.
 */
#pragma once
// Expected call sequences of the converter transactions.

#include <initializer_list>

#include "../support/FakeTmex.h"

inline void Append(Journal& j, const Journal& more) { j.insert(j.end(), more.begin(), more.end()); }

inline Journal Touches(int32_t h, std::initializer_list<int> bytes) {
  Journal j;
  for (int b : bytes) j.push_back("Touch(" + FakeTmex::N(h) + "," + FakeTmex::Hex(b) + ")");
  return j;
}

// Each data byte is followed by three 0xFF touches that clock in its CRC16 and read-back: 3 + 4 *
// 8 = 35 touches.
inline Journal ChannelWriteBytes(int32_t h) {
  Journal j = Touches(h, {0x55, 0x08, 0x00});
  for (int ch = 0; ch < 4; ++ch) Append(j, Touches(h, {0x08, 0xFF, 0xFF, 0xFF, 0x01, 0xFF, 0xFF, 0xFF}));
  return j;
}

inline Journal PowerWriteBytes(int32_t h) { return Touches(h, {0x55, 0x1C, 0x00, 0x40, 0xFF, 0xFF, 0xFF}); }

inline const char* kRomCall7 = "Rom(7,204A1B000000007F)";
