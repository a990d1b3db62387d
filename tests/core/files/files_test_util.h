#pragma once

// Helpers the file-operation tests share: a recorder for the callbacks and a few tree builders.

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "deckhort/copy_options.h"
#include "support/test_support.h"

namespace deckhort::test {

struct ProgressCall {
  std::int64_t index;
  std::int64_t total;
  std::string name;
  bool operator==(const ProgressCall&) const = default;
};

// Collects every log text and progress call of a run.
struct Recorder {
  std::vector<std::string> logs;
  std::vector<ProgressCall> progress;

  CopyOptions options(bool continue_on_error = true) {
    CopyOptions result;
    result.continue_on_error = continue_on_error;
    result.log_line = [this](const std::string& text) { logs.push_back(text); };
    result.progress = [this](std::int64_t i, std::int64_t n, const std::string& name) {
      progress.push_back({i, n, name});
    };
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

}  // namespace deckhort::test
