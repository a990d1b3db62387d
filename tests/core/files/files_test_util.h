#pragma once

// Helpers the file-operation tests share: a recorder for the callbacks and a few tree builders.

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "deckhort/copy/copy_options.h"
#include "support/test_support.h"

namespace deckhort::test {

struct ProgressCall {
  std::int64_t index;
  std::int64_t total;
  std::string name;
  bool operator==(const ProgressCall&) const = default;
};

struct BytesCall {
  std::int64_t index;
  std::int64_t done;
  std::int64_t total;
  bool operator==(const BytesCall&) const = default;
};

// Collects every log text and progress call of a run (both progress callbacks).
struct Recorder {
  std::vector<std::string> logs;
  std::vector<ProgressCall> progress;
  std::vector<BytesCall> bytes;

  CopyOptions options(bool continue_on_error = true) {
    CopyOptions result;
    result.continue_on_error = continue_on_error;
    result.log_line = [this](const std::string& text) { logs.push_back(text); };
    result.progress = [this](std::int64_t i, std::int64_t n, const std::string& name) {
      progress.push_back({i, n, name});
    };
    result.progress_bytes = [this](std::int64_t i, std::int64_t, const std::string&, std::int64_t done,
                                   std::int64_t total) { bytes.push_back({i, done, total}); };
    return result;
  }

  std::vector<std::string> progress_names() const {
    std::vector<std::string> names;
    for (const auto& call : progress) names.push_back(call.name);
    return names;
  }
};

// A source that can never be copied, even by root: a named pipe. Windows has no named pipes in
// its file system; there a file held open without sharing until the tests end stands in (its
// copy fails with a sharing violation, also for an administrator).
inline void make_fifo(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
#ifdef _WIN32
  const HANDLE held = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (held == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateFileW failed");
#else
  if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
#endif
}

// Every regular file below the folder, relative, sorted (for comparing trees).
inline std::vector<std::string> files_below(const std::filesystem::path& root) {
  std::vector<std::string> files;
  if (!std::filesystem::exists(root)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_directory()) files.push_back(std::filesystem::relative(entry.path(), root).generic_string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

#ifndef _WIN32
// A chain of folders below `base` whose full path is longer than the system allows (so even root
// cannot list its end by path), built and taken apart through folder handles. The last folder
// holds one file.
class TooDeepFolder {
 public:
  explicit TooDeepFolder(const std::filesystem::path& base, std::size_t min_length = 4200) : base_(base) {
    std::filesystem::create_directories(base);
    fds_.push_back(::open(base.c_str(), O_RDONLY | O_DIRECTORY));
    for (std::size_t length = base.native().size(); length < min_length; length += name_.size() + 1) {
      if (::mkdirat(fds_.back(), name_.c_str(), 0755) != 0) throw std::runtime_error("mkdirat failed");
      fds_.push_back(::openat(fds_.back(), name_.c_str(), O_RDONLY | O_DIRECTORY));
    }
    const int file = ::openat(fds_.back(), "deep.txt", O_WRONLY | O_CREAT, 0644);
    ::close(file);
  }
  ~TooDeepFolder() {
    // Each level moves up beside the base, so every folder ends up with a short path.
    for (std::size_t level = 1; level < fds_.size(); ++level) {
      const std::string cut = "cut" + std::to_string(level);
      // The handles stay valid while their folders move.
      ::renameat(fds_[level - 1], name_.c_str(), fds_[0], cut.c_str());
    }
    for (int fd : fds_) ::close(fd);
  }
  TooDeepFolder(const TooDeepFolder&) = delete;
  TooDeepFolder& operator=(const TooDeepFolder&) = delete;

 private:
  std::filesystem::path base_;
  std::string name_ = std::string(200, 'd');
  std::vector<int> fds_;
};

// Pages of the file still waiting in the system's cache to be written to the disk (dirty or
// under writeback), read with cachestat; absent where the kernel lacks it or the file lives on a
// file system held in memory, which has no disk to write to.
inline std::optional<std::uint64_t> unwritten_pages(const std::filesystem::path& file) {
  struct statfs info {};
  if (::statfs(file.c_str(), &info) != 0 || info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC) {
    return std::nullopt;
  }
  struct Range {
    std::uint64_t offset = 0, length = 0;
  } range;
  struct Stat {
    std::uint64_t cached, dirty, writeback, evicted, recently_evicted;
  } stat{};
  constexpr long cachestat_call = 451;  // the same number on every architecture
  const int fd = ::open(file.c_str(), O_RDONLY);
  const long got = ::syscall(cachestat_call, fd, &range, &stat, 0);
  ::close(fd);
  if (got != 0) return std::nullopt;
  return stat.dirty + stat.writeback;
}

#else  // _WIN32

// Windows tells no count of a file's pages still waiting for the disk.
inline std::optional<std::uint64_t> unwritten_pages(const std::filesystem::path&) { return std::nullopt; }

#endif

}  // namespace deckhort::test
