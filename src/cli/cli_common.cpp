#include "cli_common.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>

#ifdef _WIN32
#include <io.h>
#define DECKHORT_ISATTY _isatty
#define DECKHORT_FILENO _fileno
#define DECKHORT_WRITE _write
#else
#include <unistd.h>
#define DECKHORT_ISATTY isatty
#define DECKHORT_FILENO fileno
#define DECKHORT_WRITE write
#endif

#include "deckhort/base/progress_text.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/abrupt_end.h"
#include "deckhort/platform/file_copy.h"

namespace deckhort::cli {

namespace {

// True while the progress bar stands on stderr's last line without its line feed.
bool progress_line_open = false;

// Set by the first SIGINT or SIGTERM; lock-free, so the handler may set it.
std::atomic<bool> stop_signalled{false};
static_assert(std::atomic<bool>::is_always_lock_free);

constexpr char STOP_NOTICE[] =
    "\nAbbruch angefordert: Ende, sobald die laufenden Kopien fertig sind. Ein weiteres Strg+C beendet sofort.\n";

extern "C" void on_stop_signal(int signal_number) {
  if (!stop_signalled.exchange(true)) {
    // write() is what a signal handler may call; the streams are not.
    (void)!DECKHORT_WRITE(2, STOP_NOTICE, sizeof(STOP_NOTICE) - 1);
    return;
  }
  // The second signal: the user will not wait for the file being copied. A running backup's
  // record still says that it was stopped.
  platform::remove_temporary_files_in_progress();
  platform::write_files_for_abrupt_end();
  std::signal(signal_number, SIG_DFL);
  std::raise(signal_number);
}

void install_stop_signals() {
  std::signal(SIGINT, on_stop_signal);
  std::signal(SIGTERM, on_stop_signal);
}

}  // namespace

LogLineFn stderr_log_line() {
  return [](const std::string& text) {
    // A log text during a copy starts on a line of its own, not behind the bar.
    if (progress_line_open) std::cerr << '\n';
    progress_line_open = false;
    std::cerr << displayable(text) << '\n';
    std::cerr.flush();
  };
}

ProgressFn stderr_progress() {
  if (!DECKHORT_ISATTY(DECKHORT_FILENO(stderr))) return {};
  return [](std::int64_t index, std::int64_t total, const std::string&) {
    constexpr int width = 40;
    const int filled = total > 0 ? static_cast<int>(index * width / total) : width;
    // Through std::cerr, as every other text: on a Windows console it goes out as UTF-16.
    std::cerr << '\r' << '[' << std::string(static_cast<std::size_t>(filled), '#')
              << std::string(static_cast<std::size_t>(width - filled), ' ') << "] " << index << '/' << total;
    progress_line_open = index != total;
    if (!progress_line_open) std::cerr << '\n';
    std::cerr.flush();
  };
}

ProgressBytesFn stderr_progress_bytes() {
  if (!DECKHORT_ISATTY(DECKHORT_FILENO(stderr))) return {};
  // Shared by the copies of the callback a run makes.
  struct Line {
    ProgressLine text;
    std::size_t width = 0;
  };
  auto line = std::make_shared<Line>();
  return [line](std::int64_t index, std::int64_t total, const std::string&, std::int64_t bytes_done,
                std::int64_t bytes_total) {
    if (total <= 0) return;
    const int percent = static_cast<int>(index * 100 / total);
    const auto due = line->text.update(percent, index, total, bytes_done, bytes_total, ProgressMeter::Clock::now());
    if (!due) return;
    const std::string& text = *due;
    const bool last = index == total;
    // Spaces over what a longer earlier text left at the line's end.
    const std::size_t shown = utf8_to_u32(text).size();
    std::cerr << '\r' << text << std::string(line->width > shown ? line->width - shown : 0, ' ');
    line->width = shown;
    progress_line_open = !last;
    if (last) std::cerr << '\n';
    std::cerr.flush();
  };
}

CopyOptions stderr_copy_options() {
  CopyOptions options;
  options.log_line = stderr_log_line();
  options.progress_bytes = stderr_progress_bytes();
  options.stop_requested = &stop_signalled;
  install_stop_signals();
  return options;
}

ordered_json copy_stats_to_json(const CopyStats& stats) {
  ordered_json reasons = ordered_json::object();
  for (const auto& [code, count] : stats.reasons) reasons[code] = count;
  ordered_json examples = ordered_json::object();
  for (const auto& [code, list] : stats.examples) {
    ordered_json paths = ordered_json::array();
    for (const auto& path : list) paths.push_back(displayable(path));
    examples[code] = paths;
  }
  return ordered_json{{"total", stats.total},     {"copied", stats.copied}, {"skipped", stats.skipped},
                      {"failed", stats.failed},   {"reasons", reasons},     {"examples", examples},
                      {"linked", stats.linked},   {"bytes_copied", stats.bytes_copied}};
}

ordered_json result_to_json(const Result& result) {
  ordered_json details = ordered_json::object();
  const ResultDetails& d = result.details;
  if (d.backup_dir) details["backup_dir"] = displayable(*d.backup_dir);
  if (d.target_snapshot) details["target_snapshot"] = displayable(*d.target_snapshot);
  if (d.count) details["count"] = *d.count;
  if (d.stopped) details["stopped"] = *d.stopped;
  if (d.stats) details["stats"] = copy_stats_to_json(*d.stats);
  return ordered_json{{"ok", result.ok}, {"message", displayable(result.message)}, {"details", details}};
}

void print_json(const ordered_json& value) {
  std::cout << value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
  std::cout.flush();
}

int print_result(const CliContext& context, const Result& result) {
  if (context.json) {
    print_json(result_to_json(result));
  } else {
    std::cout << displayable(result.message) << '\n';
  }
  const ResultDetails& details = result.details;
  if (details.stopped.value_or(false)) return EXIT_INCOMPLETE;
  if (!result.ok) return EXIT_NOT_OK;
  return details.stats && details.stats->skipped > 0 ? EXIT_INCOMPLETE : EXIT_OK;
}

RemapRule remap_rule_from_text(const std::string& text) {
  const std::size_t equals = text.find('=');
  return RemapRule{text.substr(0, equals), text.substr(equals + 1)};
}

}  // namespace deckhort::cli
