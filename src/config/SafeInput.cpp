/*
 * Reads small files whole and checks text, with a readable reason when a file is refused.
 * ReadSmallFile gets its descriptor from OpenRegularFile, which turns away whatever is not a
 * regular file, and then reads up to a limit. CleanText stands apart: it works on text already in
 * memory and does not say why it refuses.
 */
#include "config/SafeInput.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  return "it is not a regular file";
}

// Why a path that lstat sees but open does not is unreadable: a link whose
// target is missing or that loops says so, rather than "no such file".
std::string LinkTrouble(const std::filesystem::path& file, int error) {
  // Uses lstat because stat would follow the link and so could not tell that the path is one.
  struct stat link{};
  if (::lstat(file.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return std::strerror(error);
  if (error == ELOOP) return "it is a symbolic link that leads round in a loop";
  std::error_code ec;
  const auto target = std::filesystem::read_symlink(file, ec);
  if (error == ENOENT) return "it is a symbolic link to " + target.string() + ", which does not exist";
  return std::strerror(error);
}

}  // namespace

// On success the caller owns the descriptor and must close it; on -1 nothing is left open and
// `why` is set.
int OpenRegularFile(const std::filesystem::path& file, std::string& why) {
  // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = LinkTrouble(file, errno);
    return -1;
  }
  // The type is asked of the open descriptor, not of the path, so the answer holds for the very
  // file that will be read even if the path is replaced meanwhile.
  struct stat st{};
  if (::fstat(fd, &st) != 0) {
    why = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    why = KindOf(st.st_mode);
    ::close(fd);
    return -1;
  }
  return fd;
}

// On failure `text` comes back empty, never partly filled. A file of exactly `limit` bytes is
// accepted; one byte more is refused.
bool ReadSmallFile(const std::filesystem::path& file, std::size_t limit, std::string& text, std::string& why) {
  text.clear();
  const int fd = OpenRegularFile(file, why);
  if (fd < 0) return false;
  char buffer[4096];
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      why = std::strerror(errno);
      ok = false;
      break;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // Stops at the limit, whatever the file claims to hold.
    if (text.size() > limit) {
      why = limit % 1024 == 0 ? "it is larger than " + std::to_string(limit / 1024) + " KiB"
                              : "it is larger than " + std::to_string(limit) + " bytes";
      ok = false;
      break;
    }
  }
  ::close(fd);
  if (!ok) text.clear();
  return ok;
}

// Accepts well-formed UTF-8 without control characters, tabs and line ends included among those
// refused. Empty text passes with a count of 0. `characters` counts code points, not bytes, and is
// left untouched on refusal.
bool CleanText(std::string_view text, std::size_t* characters) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (c < 0x20 || c == 0x7F) return false;
      ++i;
      continue;
    }
    std::size_t more = 0;
    char32_t cp = 0;
    // The lead byte gives the number of bytes to follow and the top bits of the code point. For C3
    // A9, one byte follows and cp starts at 3; the loop makes it 3 x 64 + 0x29 = 0xE9.
    if ((c & 0xE0) == 0xC0) {
      more = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      more = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      more = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + more >= text.size()) return false;  // cut short
    for (std::size_t k = 1; k <= more; ++k) {
      const auto d = static_cast<unsigned char>(text[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    // The least code point that needs each length, indexed by `more`. It refuses overlong forms:
    // C0 80 decodes to 0, below the 0x80 that two bytes require.
    static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[more] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp >= 0x80 && cp <= 0x9F) return false;  // C1 controls
    i += more + 1;
  }
  if (characters != nullptr) *characters = count;
  return true;
}
