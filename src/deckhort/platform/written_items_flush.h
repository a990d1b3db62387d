#pragma once

// Getting what one run wrote onto the disk before its record may call it complete, without
// waiting for what other programs wrote. syncfs flushes the whole file system, other programs'
// unwritten data included (hundreds of megabytes after a download or a render); a flush of
// each written file and folder waits for this run's items only, but costs a disk round trip
// per file. A run that wrote few items (a repeat backup that linked nearly everything) flushes
// them one by one, a run that wrote many flushes the file system.

#include <cstddef>
#include <filesystem>
#include <set>
#include <system_error>
#include <vector>

#include "deckhort/platform/dir_listing.h"

namespace deckhort::platform {

class WrittenItems {
 public:
  // Up to this many written items are flushed one by one where the system can flush a whole
  // file system at once. Measured on ext4: 1,000 new small files flushed side by side took
  // about what one syncfs took with nothing else pending (0.3 s), fewer took less; with another
  // program's 784 MB pending, a syncfs took seconds while a linked repeat backup's 70 folders
  // took a small part of that (see bench/link_bench.sh).
  static constexpr std::size_t FLUSHED_ONE_BY_ONE = 1000;
  // How many flushes are under way at once.
  static constexpr std::size_t FLUSHING_THREADS = 16;

  // `root` is the folder the run made for what it writes (a new backup's copy of the source);
  // it is flushed with the items once a folder was noted, and so are `holders`, the folders above it that the run gave
  // new entries (the new backup folder and the backups root).
  WrittenItems(std::filesystem::path root, std::vector<std::filesystem::path> holders);

  // A file the run wrote and did not flush itself (full path).
  void note_file(const std::filesystem::path& file);
  // A folder below `root` (native separators, relative to it; empty for `root` itself) that
  // the run made or gave new entries; the folders between it and `root` are noted with it.
  void note_folder(NativeView relative);

  // The files and folders noted, while they are few enough to flush one by one.
  std::size_t count() const { return files_.size() + folders_.size(); }
  bool flushes_one_by_one() const;

  // Flushes the noted items one by one, or the whole file system where there are too many (or
  // where an item cannot be opened to be flushed: a file without read permission). Returns the
  // system's error when a flush fails.
  [[nodiscard]] std::error_code flush() const;

 private:
  std::error_code flush_each() const;
  void give_up_when_too_many();

  std::filesystem::path root_;
  std::vector<std::filesystem::path> holders_;
  std::vector<std::filesystem::path> files_;
  std::set<NativeString> folders_;
  bool root_filled_ = false;  // a folder was noted: the root exists and has new entries
  bool too_many_ = false;
};

}  // namespace deckhort::platform
