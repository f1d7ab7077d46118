#pragma once
// Why a reading was dropped, as a value, and what each output calls it: the
// words of the record's fault row and of the reading's note, and the reason
// label of the metrics. One row a reason; a new reason is a new row here.

#include <array>
#include <cstddef>
#include <cstdint>

enum class DropReason : uint8_t {
  kNone,  // intact, or dropped without a reason given
  kNoAnswer,
  kPageCrcWrong,
  kOffSettings,
  kNotConverted,
  kNotSetUp,
};

struct DropReasonRow {
  DropReason reason;
  const char* text;   // "page CRC wrong"
  const char* label;  // page_crc_wrong
};

// By the enum's value: kDropReasons[static_cast<std::size_t>(reason)].
inline constexpr std::array<DropReasonRow, 6> kDropReasons{{
    {DropReason::kNone, "", "other"},
    {DropReason::kNoAnswer, "no answer", "no_answer"},
    {DropReason::kPageCrcWrong, "page CRC wrong", "page_crc_wrong"},
    {DropReason::kOffSettings, "converter off its settings", "off_settings"},
    {DropReason::kNotConverted, "conversion not confirmed", "not_converted"},
    {DropReason::kNotSetUp, "set-up not confirmed", "not_set_up"},
}};

constexpr std::size_t IndexOf(DropReason reason) { return static_cast<std::size_t>(reason); }
constexpr const DropReasonRow& RowOf(DropReason reason) { return kDropReasons[IndexOf(reason)]; }

static_assert([] {
  for (std::size_t i = 0; i < kDropReasons.size(); ++i) {
    if (IndexOf(kDropReasons[i].reason) != i) return false;
  }
  return true;
}());
