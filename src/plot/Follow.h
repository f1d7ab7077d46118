#pragma once
// The record files a picture is drawn from, followed as a monitor writes
// them: inotify (through QFileSystemWatcher) says when a file grew or a
// folder gained a file, and only what was appended is read.

#include <QFileSystemWatcher>
#include <QObject>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Record.h"

namespace plot {

class Follower : public QObject {
  Q_OBJECT

 public:
  // `inputs`: folders (every record in them of `converter`, the first's
  // unless named, and those made later) and files. `live`: files may still
  // grow (else each is read to its end once).
  Follower(std::vector<std::filesystem::path> inputs, bool live, std::string converter = {});

  // Reads what has been written since the last call into `s`, handing it
  // to `take` after each file (so that a week is never held twice); true
  // if anything was read.
  bool Read(Series& s, const std::function<void(Series&)>& take);
  // The first folder given, or the first file's folder.
  std::filesystem::path Folder() const { return InputsFolder(inputs_); }
  // The folder a list of inputs reads: the first's, or itself if a folder.
  static std::filesystem::path InputsFolder(const std::vector<std::filesystem::path>& inputs);

 signals:
  void Grew();  // something was written: Read takes it

 private:
  void Find();  // files new in the folders

  std::vector<std::filesystem::path> inputs_;
  bool live_;
  std::string converter_;
  std::vector<std::unique_ptr<RecordReader>> readers_;
  std::set<std::filesystem::path> known_;
  QFileSystemWatcher watcher_;
  QTimer coalesce_;  // one Grew for a burst of notices
};

}  // namespace plot
