#include "app/log_file.h"

#include <fstream>
#include <system_error>

#include "deckhort/base/text.h"
#include "deckhort/base/time.h"
#include "deckhort/platform/temporary_file.h"

namespace deckhort::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view LOG_SUFFIX = ".log";
// Far more runs in one second than a person starts; past it the first name is used again.
constexpr int MAX_LOG_SUFFIX = 1000;

// Invalid UTF-8 bytes become "?", line feeds the platform's line end.
std::string file_form(std::string_view entry) {
  if (is_valid_utf8(entry)) return with_platform_line_ends(std::string(entry) + '\n');
  std::string clean;
  clean.reserve(entry.size() + 2);
  const std::u32string decoded = utf8_to_u32(entry);
  for (const char32_t c : decoded) {
    if (c == U'\uFFFD') {
      clean += '?';
    } else {
      append_utf8(clean, c);
    }
  }
  clean += '\n';
  return with_platform_line_ends(clean);
}

}  // namespace

std::string log_file_name(std::string_view prefix, std::chrono::system_clock::time_point when) {
  return std::string(prefix) + "_" + format_local_time(when, "%Y-%m-%d_%H-%M-%S") + std::string(LOG_SUFFIX);
}

fs::path create_log_file(const fs::path& logs_dir, std::string_view prefix, std::chrono::system_clock::time_point when) {
  const std::string name = log_file_name(prefix, when);
  const std::string stem = name.substr(0, name.size() - LOG_SUFFIX.size());
  const auto candidate = [&](int number) {
    return logs_dir / path_from_utf8(number == 1 ? name : stem + "_" + std::to_string(number) + std::string(LOG_SUFFIX));
  };
  std::error_code ec;
  fs::create_directories(logs_dir, ec);
  // Made empty under a name no one else uses, then given the first free name: two runs started
  // in the same second (a double click, a second window) never share a log.
  std::error_code error;
  platform::TemporaryFile file(logs_dir, error);
  if (error || file.finish()) return candidate(1);
  for (int number = 1; number <= MAX_LOG_SUFFIX; ++number) {
    error = file.take_free_name(candidate(number));
    if (!error) return candidate(number);
    if (error != std::errc::file_exists) break;
  }
  return candidate(1);
}

namespace {

bool open_for_append(const fs::path& logfile, std::ofstream& out) {
  out.open(logfile, std::ios::binary | std::ios::app);
  if (out) return true;
  // The folder may have gone since the run started.
  out.clear();
  std::error_code ec;
  if (logfile.has_parent_path()) fs::create_directories(logfile.parent_path(), ec);
  out.open(logfile, std::ios::binary | std::ios::app);
  return static_cast<bool>(out);
}

void write_entry(std::ofstream& out, std::string_view entry) {
  const std::string bytes = file_form(entry);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.flush();
}

}  // namespace

void append_log_entry(const fs::path& logfile, std::string_view entry) {
  std::ofstream out;
  if (open_for_append(logfile, out)) write_entry(out, entry);
}

void LogFileAppender::append(std::string_view entry) {
  if (!out_.is_open() && !open_for_append(logfile_, out_)) {
    out_.clear();
    return;
  }
  write_entry(out_, entry);
  if (!out_) {
    // Tried again with a fresh handle at the next entry; this one is lost, the pane keeps it.
    out_.close();
    out_.clear();
  }
}

}  // namespace deckhort::app
