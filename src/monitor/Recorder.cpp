#include "monitor/Recorder.h"

#include "core/ConverterId.h"

Recorder::Recorder(WallClock& wall, std::function<void(const std::string&)> say,
                   std::function<void(const std::filesystem::path&)> show, std::size_t keptAtMost)
    : wall_(wall), say_(std::move(say)), show_(std::move(show)), keptAtMost_(keptAtMost) {
  // Held as a path of its own: a working folder removed and made again
  // under a running monitor is found (and made) again by its name.
  std::error_code error;
  folder_ = std::filesystem::current_path(error);
}

void Recorder::SetFolder(const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(folder, error);
  folder_ = error ? folder : absolute;
}

void Recorder::Begin() {
  begun_ = true;
  std::string why;
  if (!Open(wall_.Now(), why)) Keep({}, {}, why);
}

bool Recorder::Open(WallTime start, std::string& why) {
  std::error_code error;
  const std::filesystem::path folder = folder_.empty() ? std::filesystem::path(".") : folder_;
  // A folder removed under a running record is made again.
  std::filesystem::create_directories(folder, error);
  if (!file_.Create(folder, start, why, converterName_, idText_)) {
    show_({});
    return false;
  }
  day_ = LocalDay(start);
  show_(file_.Path());
  return true;
}

void Recorder::Record(const LogRow& row) { RecordAt(row, wall_.Now()); }

void Recorder::RecordAt(const LogRow& row, WallTime now) {
  if (!begun_) return;
  std::string text = FormatRow(row, now);
  std::string why;
  if (waiting_.empty() && file_.IsOpen()) {
    // The first row of a new local day is the first of that day's file.
    if (LocalDay(now) != day_ && !Open(now, why)) return Keep(now, std::move(text), why);
    if (file_.Append(text, why)) return;
  } else if (waiting_.empty()) {
    why = "the file could not be made";
  }
  // Behind those that wait: the record keeps its order.
  Keep(now, std::move(text), why);
}

void Recorder::Keep(WallTime time, std::string row, const std::string& why) {
  if (!row.empty()) {
    waiting_.push_back({time, std::move(row)});
    if (waiting_.size() > keptAtMost_) {
      if (dropped_++ == 0) firstDropped_ = waiting_.front().time;
      lastDropped_ = waiting_.front().time;
      waiting_.pop_front();
    }
  }
  if (stopped_) return;
  stopped_ = true;
  sinceRetry_ = 0;
  const std::string file = file_.Path().empty() ? std::string("the log's file") : file_.Path().string();
  say_("The log cannot be written to " + file + ": " + why +
       ". Its rows are kept and written as soon as the file can take them again.");
}

bool Recorder::Flush(std::string& why) {
  const WallTime now = wall_.Now();
  if (!file_.IsOpen() && !Open(now, why)) return false;
  if (dropped_ > 0) {
    // Where the gap is: at the first row lost, before the rows kept after it.
    const LogRow gap{LogRow::Event::kFault, {}, {}, std::to_string(dropped_) + " rows could not be written and are lost: " +
                                                    LogTime(firstDropped_) + " to " + LogTime(lastDropped_)};
    if (!file_.Append(FormatRow(gap, firstDropped_), why)) return false;
    dropped_ = 0;
  }
  while (!waiting_.empty()) {
    if (!file_.Append(waiting_.front().row, why)) return false;
    waiting_.pop_front();
  }
  if (stopped_) show_(file_.Path());
  stopped_ = false;
  return true;
}

void Recorder::NewFile() {
  if (!begun_) return;
  std::string why;
  if (!Open(wall_.Now(), why)) return Keep({}, {}, why);
  if (!waiting_.empty()) Flush(why);
}

void Recorder::EverySecond() {
  if (!begun_) return;
  if (file_.Gone()) {
    const std::string gone = file_.Path().string();
    std::string why;
    const bool made = Open(wall_.Now(), why);
    say_("The log's file " + gone + " was deleted, or its folder removed. " +
         (made ? "The log goes on in " + file_.Path().string() + "." : "A new one cannot be made: " + why + "."));
    if (!made) {
      file_.Close();
      stopped_ = true;  // said, and rows wait for the retry
    }
  }
  if (!waiting_.empty() && ++sinceRetry_ >= kRetrySeconds) {
    sinceRetry_ = 0;
    std::string why;
    Flush(why);
  }
  file_.Sync();
}

void Recorder::Finish() {
  if (!begun_) return;
  std::string why;
  if (!waiting_.empty() || dropped_ > 0) {
    // The last try: the folder may take them again by now.
    if (!Flush(why)) {
      const std::size_t lost = waiting_.size() + dropped_;
      const WallTime from = dropped_ > 0 ? firstDropped_ : waiting_.front().time;
      const WallTime to = waiting_.empty() ? lastDropped_ : waiting_.back().time;
      // Whose and which file's: each converter's loss is its own line.
      const std::string whose =
          converterName_.empty() ? std::string() : " of the converter " + converterName_ + " (" + IdaText(idText_) + ")";
      const std::string file = file_.Path().empty() ? std::string() : " (for " + file_.Path().filename().string() + ")";
      say_("The log's last " + std::to_string(lost) + " rows" + whose + ", " + LogTime(from) + " to " + LogTime(to) +
           ", could not be written in " + folder_.string() + file + " and are lost: " + why + ".");
    }
  }
  file_.Sync();
}
