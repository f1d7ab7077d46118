#pragma once
// The configuration file "QM471ini.txt" in the working directory: the
// header, the port digit, the adapter-type digit and the chip ID.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/MonitorState.h"
#include "core/Toolkit.h"

inline constexpr const char* kIniFileName = "QM471ini.txt";
// Its first line, exactly.
inline constexpr const char* kIniHeader = "aaQM471ini.txt file";
// Far beyond any real file of four short lines.
inline constexpr std::size_t kIniFileMaxBytes = 64 * 1024;

using LoadLines = std::function<void(const std::vector<std::string>&)>;

// Splits single-byte text at CR LF, lone LF and lone CR.
std::vector<std::string> SplitLines(const std::string& text);

// Reads and checks the file (by default the bare name in the working
// folder); the first failure is shown and ends the program. `loadIntoMemo`
// receives the file's lines (meFile).
void ReadIniFile(MonitorState& st, Toolkit& ui, const LoadLines& loadIntoMemo,
                 const std::filesystem::path& file = kIniFileName);

// ChipRom from ChipIdText: the pairs in reverse order, family code in byte 0.
void ParseChipId(MonitorState& st);
