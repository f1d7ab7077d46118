#include "config/IniFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "../support/RecordingToolkit.h"

namespace fs = std::filesystem;

namespace {

const std::string kHeaderMsg =
    "1st line of ini file must be: \"aaQM471ini.txt file\" \rProgram will terminate";
const std::string kPortMsg =
    "1st char of second line sets the port the adapter is on. It doesn't seem to be a digit. "
    "Application will terminate.";
const std::string kTypeMsg =
    "1st char of third line sets the adapter type code. It doesn't seem to be a digit. "
    "Application will terminate.";
const std::string kPrefixMsg = "Fourth line of ini file must start \"IDA:\". Program will terminate";
const std::string kLengthMsg =
    "Fourth line of ini file must be 20 characters long. (Put no space after \"IDA:\") Program "
    "will terminate";
const std::string kDigitMsg =
    "There is an invalid character in the chip ID. (Only 0-9, a-f, A-F allowed.) Application "
    "will terminate.";
const std::string kDeviceMsg =
    "The id you gave for the counter is not for a DS2450. (LSB would be 20 for that device.) "
    "Program could be expanded to work with other devices, but has not been yet. Program will "
    "terminate";
const std::vector<std::string> kGuidance{
    "Unlike most programs from Quillmere Software, an .ini file is needed. It must be called "
    "QM471ini.txt and be in the same folder as QM471.exe",
    "The ini file must consist of the following....\r\raaQM471ini.txt file\r2 <-1st char "
    "determines port where adapter is.\r5 <-1st char determines adapter type (see next "
    "msg)\rIDA:<followed by 16 digit id of DS2450, counter>",
    "For adapter type in ini file:\r     5 for DS9097U\r     1 for DS9097E\r\rProgram will now "
    "terminate."};

const std::string kGood = "aaQM471ini.txt file\r\n2 port\r\n5 type\r\nIDA:7F000000001B4A20\r\n";

enum class Kind { Missing, File, Folder, BesideProgram, ReadError, Huge };

struct Case {
  const char* name;
  Kind kind;
  std::string content;
  std::vector<std::string> messages;  // empty: accepted
  int16_t port = 2;
  int16_t type = 5;
  const char* chipId = "7F000000001B4A20";
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::string WithLine(int index, const std::string& line) {
  std::vector<std::string> lines{"aaQM471ini.txt file", "2 port", "5 type", "IDA:7F000000001B4A20"};
  lines[static_cast<std::size_t>(index)] = line;
  std::string text;
  for (const auto& l : lines) text += l + "\r\n";
  return text;
}

const Case kCases[] = {
    {"NoFile", Kind::Missing, "", kGuidance},
    {"Folder", Kind::Folder, "", kGuidance},
    {"BesideTheProgramOnly", Kind::BesideProgram, kGood, kGuidance},
    {"Empty", Kind::File, "", {kHeaderMsg}},
    {"HeaderTrailingBlank", Kind::File, WithLine(0, "aaQM471ini.txt file "), {kHeaderMsg}},
    {"HeaderOtherCase", Kind::File, WithLine(0, "AAQM471ini.txt file"), {kHeaderMsg}},
    {"HeaderBehindBom", Kind::File, "\xEF\xBB\xBF" + kGood, {kHeaderMsg}},
    {"PortBlank", Kind::File, WithLine(1, " 2"), {kPortMsg}},
    {"PortTwelve", Kind::File, WithLine(1, "12 port"), {}, 1},
    {"OnlyHeader", Kind::File, "aaQM471ini.txt file\r\n", {kPortMsg}},
    {"TypeLetter", Kind::File, WithLine(2, "x5"), {kTypeMsg}},
    {"ThreeLines", Kind::File, "aaQM471ini.txt file\r\n2\r\n5\r\n", {kPrefixMsg}},
    {"LowerCase", Kind::File, WithLine(3, "ida:7f000000001b4a20"), {}},
    {"BlankAfterPrefix", Kind::File, WithLine(3, "IDA: 7F000000001B4A20"), {kLengthMsg}},
    {"FifteenDigits", Kind::File, WithLine(3, "IDA:7F000000001B420"), {kLengthMsg}},
    {"PrefixIdbNotIda", Kind::File, WithLine(3, "IDB: 7F000000001B4A20"), {kPrefixMsg}},
    {"OneBadDigit", Kind::File, WithLine(3, "IDA:7F00000G001B4A20"), {kDigitMsg}},
    {"SeveralBadDigits", Kind::File, WithLine(3, "IDA:7F0x00G0-01B4A20"), {kDigitMsg}},
    {"NotDs2450", Kind::File, WithLine(3, "IDA:7F000000001B4A28"), {kDeviceMsg}},
    {"LfOnly", Kind::File, "aaQM471ini.txt file\n3\n1\nIDA:7F000000001B4A20\n", {}, 3, 1},
    {"CrOnly", Kind::File, "aaQM471ini.txt file\r3\r1\rIDA:7F000000001B4A20", {}, 3, 1},
    {"TextAfterLine4", Kind::File, kGood + "anything\r\nIDA:bad\r\n", {}},
    {"Example", Kind::File, WithLine(3, "IDA:7f000000001b4a20"), {}},
    {"ReadError", Kind::ReadError, "", {"The ini file QM471ini.txt is there but cannot be read: "
                                        "Input/output error. Program will terminate"}},
    {"Huge", Kind::Huge, "", {"The ini file QM471ini.txt is there but cannot be read: it is "
                              "larger than 64 KiB. Program will terminate"}},
};

class ReadIniFileTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    saved_ = fs::current_path();
    dir_ = fs::temp_directory_path() /
           ("qm471-ini-" + std::to_string(::getpid()) + "-" + GetParam().name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(saved_);
    fs::remove_all(dir_);
    if (!beside_.empty()) fs::remove(beside_);
  }
  static void Write(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
  }

  fs::path saved_, dir_, beside_;
};

TEST_P(ReadIniFileTest, MessagesAndStoredFields) {
  const Case& c = GetParam();
  switch (c.kind) {
    case Kind::Missing: break;
    case Kind::File: Write(kIniFileName, c.content); break;
    case Kind::Folder: fs::create_directory(kIniFileName); break;
    case Kind::BesideProgram:
      beside_ = fs::read_symlink("/proc/self/exe").parent_path() / kIniFileName;
      Write(beside_, c.content);
      break;
    case Kind::ReadError: fs::create_symlink("/proc/self/mem", kIniFileName); break;
    case Kind::Huge: Write(kIniFileName, kGood + std::string(kIniFileMaxBytes, 'x')); break;
  }

  Journal journal;
  RecordingToolkit ui(journal);
  MonitorState st{};
  std::vector<std::string> memo{"meFile"};
  ReadIniFile(st, ui, [&memo](const std::vector<std::string>& lines) { memo = lines; });

  EXPECT_EQ(ui.messages, c.messages);
  const bool accepted = c.messages.empty();
  EXPECT_EQ(st.IniOk, accepted);
  EXPECT_EQ(ui.Terminated(), !accepted);
  if (accepted) {
    EXPECT_EQ(st.PortNum, c.port);
    EXPECT_EQ(st.PortType, c.type);
    EXPECT_EQ(st.ChipIdText, c.chipId);
    EXPECT_EQ(memo.size(), std::string(c.name) == "TextAfterLine4" ? 6u : 4u);
  } else {
    EXPECT_EQ(st.ChipIdText, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Files, ReadIniFileTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

TEST(ParseChipId, PairsInReverseOrder) {
  MonitorState st{};
  st.ChipIdText = "7F000000001B4A20";
  ParseChipId(st);
  EXPECT_EQ(st.ChipRom, (std::array<uint8_t, 8>{0x20, 0x4A, 0x1B, 0x00, 0x00, 0x00, 0x00, 0x7F}));
  st.ChipIdText = "0D00000007A35120";
  ParseChipId(st);
  EXPECT_EQ(st.ChipRom, (std::array<uint8_t, 8>{0x20, 0x51, 0xA3, 0x07, 0x00, 0x00, 0x00, 0x0D}));
}

TEST(SplitLines, AllThreeLineEnds) {
  EXPECT_EQ(SplitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(SplitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(SplitLines("\n\r"), (std::vector<std::string>{"", ""}));
  EXPECT_TRUE(SplitLines("").empty());
}

}  // namespace
