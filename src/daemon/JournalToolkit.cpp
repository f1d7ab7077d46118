#include "daemon/JournalToolkit.h"

#include <QCoreApplication>
#include <cstdio>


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
  Say(Prefix(problem.priority), problem.kind == Problem::Kind::kRangeError ? problem.text + "." : problem.text);
}

void JournalToolkit::Say(const char* priority, const std::string& text) {
  const std::string line = priority + OneLine(text) + "\n";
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
