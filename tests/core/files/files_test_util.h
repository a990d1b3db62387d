#pragma once

// Helpers the file-operation tests share: a recorder for the callbacks and a few tree builders.

#include <sys/stat.h>
#include <unistd.h>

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

// A named pipe: a source that can never be copied, even for root.
inline void make_fifo(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  if (::mkfifo(path.c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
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
