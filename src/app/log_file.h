#pragma once

// The per-run log files in data/logs: "{prefix}_{%Y-%m-%d_%H-%M-%S}.log" (with "_2", ... for
// further runs of the same second), one entry per line,
// UTF-8 with the platform's line end. Every entry is handed to the system as soon as it is
// written, so an interrupted run leaves a complete log up to its last entry.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace deckhort::app {

// "backup_2025-03-14_09-05-07.log" for prefix "backup" at that local time.
std::string log_file_name(std::string_view prefix, std::chrono::system_clock::time_point when);

// Creates the folder and a new empty file of that name, or of "{name}_2.log", "_3", ... when a
// run of the same second already has it: each run gets a log of its own. Returns the first
// name's path when the file cannot be made.
std::filesystem::path create_log_file(const std::filesystem::path& logs_dir, std::string_view prefix,
                                      std::chrono::system_clock::time_point when);

// Appends the entry and a line end. Bytes that are not UTF-8 are written as "?". Failures are
// ignored: the pane holds the entry either way.
void append_log_entry(const std::filesystem::path& logfile, std::string_view entry);

// The same for the many entries of one job: the file stays open in append mode while the job
// runs and each entry is written through at once. Opening and closing the file for each of
// 20,000 entries would cost a verbose backup about a third of its time.
class LogFileAppender {
 public:
  explicit LogFileAppender(std::filesystem::path logfile) : logfile_(std::move(logfile)) {}

  void append(std::string_view entry);

 private:
  std::filesystem::path logfile_;
  std::ofstream out_;
};

}  // namespace deckhort::app
