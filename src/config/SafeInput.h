#pragma once
// What every file a user names, and every text taken from one, goes through
// before the programs trust it: a file is opened without blocking (a FIFO
// or a device never holds a program up), must be a regular file, and is read
// no further than its limit; a text must be UTF-8 without control
// characters, so that it is the same text in a message, a topic and a JSON
// payload.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

// Opens `file` for reading without blocking and without a controlling
// terminal; -1, with `why` in words ("it is a FIFO, not a file", "it is a
// symbolic link to /x, which does not exist", the system's reason), when it
// is not a regular file that can be read. The caller closes the result.
int OpenRegularFile(const std::filesystem::path& file, std::string& why);

// The whole of `file`, when it is a regular file of at most `limit` bytes.
bool ReadSmallFile(const std::filesystem::path& file, std::size_t limit, std::string& text, std::string& why);

// Valid UTF-8 (no overlong forms, no surrogates) without control
// characters: none of C0, DEL or C1. `characters`, when given, receives the
// number of characters (code points), which is what a length limit counts.
bool CleanText(std::string_view text, std::size_t* characters = nullptr);

// A UTF-8 byte-order mark at the start of a file's text.
inline bool StartsWithBom(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF"; }
