/*
 * Keeps one reader for each record file found and pours their rows into the caller's series. When
 * live, file notices start a short timer that emits Grew, and Read looks for new files before
 * reading on. Otherwise Read finishes each file once.
 */
#include "Follow.h"

namespace plot {

namespace fs = std::filesystem;

Follower::Follower(std::vector<fs::path> inputs, bool live, std::string converter)
    : inputs_(std::move(inputs)), live_(live), converter_(std::move(converter)) {
  coalesce_.setSingleShot(true);
  coalesce_.setInterval(20);
  connect(&coalesce_, &QTimer::timeout, this, &Follower::Grew);
  auto notice = [this] {
    // A running timer is not restarted, so steady writes cannot keep putting Grew off.
    if (!coalesce_.isActive()) coalesce_.start();
  };
  connect(&watcher_, &QFileSystemWatcher::fileChanged, this, notice);
  connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, notice);
  for (const fs::path& input : inputs_) {
    if (live_ && fs::is_directory(input)) watcher_.addPath(QString::fromStdString(input.string()));
  }
  Find();
}

void Follower::Find() {
  for (const fs::path& input : inputs_) {
    const std::vector<fs::path> files = fs::is_directory(input) ? RecordFiles(input, converter_) : std::vector<fs::path>{input};
    for (const fs::path& file : files) {
      if (!known_.insert(file).second) continue;
      readers_.push_back(std::make_unique<RecordReader>(file));
      if (live_) watcher_.addPath(QString::fromStdString(file.string()));
    }
  }
}

bool Follower::Read(Series& s, const std::function<void(Series&)>& take) {
  if (live_) Find();
  bool any = false;
  for (const auto& reader : readers_) {
    if (live_) {
      // ReadMore stands first, or || would skip the remaining readers once one had rows.
      any = reader->ReadMore(s) || any;
    } else {
      // Finish returns nothing, so growth is measured, afresh for each file because take may empty
      // s.
      const std::size_t rows = s.t.size(), problems = s.problems.size();
      reader->Finish(s);
      any = any || s.t.size() != rows || s.problems.size() != problems;
    }
    take(s);
  }
  if (!live_) readers_.clear();
  return any;
}

fs::path Follower::InputsFolder(const std::vector<fs::path>& inputs) {
  if (inputs.empty()) return ".";
  if (fs::is_directory(inputs.front())) return inputs.front();
  // A bare "a.csv" has an empty parent, which becomes ".".
  const fs::path parent = inputs.front().parent_path();
  return parent.empty() ? "." : parent;
}

}  // namespace plot
