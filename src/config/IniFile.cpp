/*
 * Turns the text of the ini file into the port number, adapter type and chip ID of the
 * MonitorState. ReadIniFile loads the file through ReadSmallFile, cuts it up with SplitLines,
 * passes the lines on for display and then checks the first four in order. The first failure shows
 * one message, asks the toolkit to terminate and leaves IniOk false. ParseChipId comes afterwards,
 * as it works on the ChipIdText that a successful read stores.
 */
#include "config/IniFile.h"

#include <filesystem>

#include "config/SafeInput.h"
#include "core/ConverterId.h"
#include "tmex/Rom.h"

namespace {

const char* const kHeaderMessage =
    "1st line of ini file must be: \"aaQM471ini.txt file\" \rProgram will terminate";
const char* const kPortMessage =
    "1st char of second line sets the port the adapter is on. It doesn't seem to be a digit. "
    "Application will terminate.";
const char* const kTypeMessage =
    "1st char of third line sets the adapter type code. It doesn't seem to be a digit. "
    "Application will terminate.";
const char* const kPrefixMessage =
    "Fourth line of ini file must start \"IDA:\". Program will terminate";
const char* const kLengthMessage =
    "Fourth line of ini file must be 20 characters long. (Put no space after \"IDA:\") Program "
    "will terminate";
const char* const kDigitMessage =
    "There is an invalid character in the chip ID. (Only 0-9, a-f, A-F allowed.) Application "
    "will terminate.";
const char* const kDeviceMessage =
    "The id you gave for the counter is not for a DS2450. (LSB would be 20 for that device.) "
    "Program could be expanded to work with other devices, but has not been yet. Program will "
    "terminate";
// These words stand as users and their guides know them, and name the two
// serial types only; the table of adapters (tmex/adapters/Adapters.h) has
// every type.
const char* const kGuidance[3] = {
    "Unlike most programs from Quillmere Software, an .ini file is needed. It must be called "
    "QM471ini.txt and be in the same folder as QM471.exe",
    "The ini file must consist of the following....\r\raaQM471ini.txt file\r2 <-1st char "
    "determines port where adapter is.\r5 <-1st char determines adapter type (see next "
    "msg)\rIDA:<followed by 16 digit id of DS2450, counter>",
    "For adapter type in ini file:\r     5 for DS9097U\r     1 for DS9097E\r\rProgram will now "
    "terminate.",
};

// Changes a to z alone, whatever the locale; other bytes pass through as they are.
std::string UpperAscii(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }

}  // namespace

// An end of line closes a line even when it is empty, while text after the last one counts only if
// there is some. So "a\r\nb" and "a\nb\n" both give a and b, "\n\n" gives two empty lines, and
// empty text gives none.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // a line has started and not ended
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      open = false;
      // Steps over the LF of a CR LF pair, which would otherwise count as a further, empty line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      line += c;
      open = true;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

// PortNum and PortType are stored as soon as their own line passes, so a refusal further down
// leaves them changed. IniOk is what tells whether the whole set holds: it is cleared on entry and
// set after the last check.
void ReadIniFile(MonitorState& st, Toolkit& ui, const LoadLines& loadIntoMemo,
                 const std::filesystem::path& file) {
  st.IniOk = false;
  std::error_code ec;
  // Only a regular file counts; a folder (or a pipe, which could block the
  // read forever) is taken as missing.
  if (!std::filesystem::is_regular_file(file, ec)) {
    for (const char* message : kGuidance) ui.ShowMessage(message);
    ui.Terminate();
    return;
  }

  std::string text;
  std::string reason;
  // Opened without blocking and read no further than its limit, should it
  // have turned into something else since the look.
  if (!ReadSmallFile(file, kIniFileMaxBytes, text, reason)) {
    ui.ShowMessage("The ini file " + file.string() +
                   " is there but cannot be read: " + reason + ". Program will terminate");
    ui.Terminate();
    return;
  }
  const std::vector<std::string> lines = SplitLines(text);
  // Handed over before any check, so the lines of a refused file are passed on too.
  loadIntoMemo(lines);
  // A line past the end reads as empty, so a file that is too short fails the check of the missing
  // line instead of indexing out of range.
  auto line = [&lines](std::size_t index) {
    return index < lines.size() ? lines[index] : std::string();
  };
  auto fail = [&](const char* message) {
    ui.ShowMessage(message);
    ui.Terminate();
    st.IniOk = false;
  };

  if (line(0) != kIniHeader) return fail(kHeaderMessage);
  // Only the first character counts and the rest of the line is free for a remark: "2 <- port"
  // gives port 2.
  const std::string port = line(1).substr(0, 1);
  if (port.empty() || !IsDigit(port[0])) return fail(kPortMessage);
  st.PortNum = static_cast<int16_t>(port[0] - '0');
  const std::string type = line(2).substr(0, 1);
  if (type.empty() || !IsDigit(type[0])) return fail(kTypeMessage);
  st.PortType = static_cast<int16_t>(type[0] - '0');

  const std::string id = line(3);
  if (UpperAscii(id.substr(0, kIdPrefix.size())) != kIdPrefix) return fail(kPrefixMessage);
  if (id.size() != 20) return fail(kLengthMessage);
  // The length check above guarantees characters 4 to 19. Upper case comes first because
  // IsHexDigit takes only A to F, and so ChipIdText is in upper case however the file spells it.
  const std::string digits = UpperAscii(id.substr(4, 16));
  for (char c : digits) {
    if (!IsHexDigit(c)) return fail(kDigitMessage);
  }
  // The ID is written with its family code last, so the code is digits 14 and 15, the final pair.
  if (digits.substr(14, 2) != "20") return fail(kDeviceMessage);
  st.ChipIdText = digits;
  st.IniOk = true;
}

// Should RomFromText give nothing, ChipRom keeps its earlier value.
void ParseChipId(MonitorState& st) {
  // ReadIniFile has checked the sixteen hex digits.
  if (const auto rom = tmex::RomFromText(st.ChipIdText)) st.ChipRom = *rom;
}
