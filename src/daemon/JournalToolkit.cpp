#include "daemon/JournalToolkit.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>


std::string JournalToolkit::OneLine(const std::string& text) {
  std::string line;
  line.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line += (c < 0x20 || c == 0x7F) ? ' ' : text[i];
  }
  return line;
}

const char* JournalToolkit::Prefix(Problem::Priority priority) {
  switch (priority) {
    case Problem::Priority::kWarning:
      return kWarning;
    case Problem::Priority::kNote:
      return kInfo;
    case Problem::Priority::kError:
      break;
  }
  return kError;
}

void JournalToolkit::ShowProblem(const Problem& problem) {
  if (problem.priority == Problem::Priority::kNote) return;
  std::string text = problem.kind == Problem::Kind::kRangeError ? problem.text + "." : problem.text;
  if (problem.kind == Problem::Kind::kStepFailed && explain_) {
    if (const std::string words = explain_(problem); !words.empty()) text += " \u2014 " + words + ".";
  }
  Say(Prefix(problem.priority), text);
}

bool JournalToolkit::ToJournal() {
  // systemd names the journal's stream in JOURNAL_STREAM (device:inode);
  // a terminal, a file or a pipe of a user's own takes plain lines.
  const char* stream = std::getenv("JOURNAL_STREAM");
  struct stat st{};
  unsigned long long device = 0, inode = 0;
  char more = 0;
  return stream != nullptr && ::fstat(2, &st) == 0 &&
         std::sscanf(stream, "%llu:%llu%c", &device, &inode, &more) == 2 && device == st.st_dev && inode == st.st_ino;
}

void JournalToolkit::Say(const char* priority, const std::string& text) {
  const std::string line = (ToJournal() ? priority : "") + OneLine(text) + "\n";
  // One write: lines of a program and of its restarts never interleave.
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void JournalToolkit::ProcessMessages() { QCoreApplication::processEvents(); }

void JournalToolkit::Terminate() {
  terminated_ = true;
  // Ends the event loop once control is back in it; before it runs, the
  // flag keeps it from starting.
  QCoreApplication::exit(0);
}
