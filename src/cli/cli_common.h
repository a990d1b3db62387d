#pragma once

// What every command of deckhort-cli shares: the --json switch, the log and progress callbacks
// that write to stderr, and the printing of results with the exit status they imply.

#include <CLI/CLI.hpp>

#include "deckhort/base/result.h"
#include "deckhort/copy/copy_options.h"
#include "deckhort/platform/json_file.h"
#include "deckhort/track_database/remap_rules.h"

namespace deckhort::cli {

// Exit statuses of the CLI contract.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_NOT_OK = 1;
inline constexpr int EXIT_USAGE = 2;
inline constexpr int EXIT_ERROR = 3;
// Done, but files were skipped or the run was stopped by SIGINT/SIGTERM.
inline constexpr int EXIT_INCOMPLETE = 4;

struct CliContext {
  bool json = false;
  int exit_code = EXIT_OK;
};

// Writes each log text to stderr as it happens (invalid UTF-8 shown as U+FFFD).
LogLineFn stderr_log_line();

// A progress bar on stderr when stderr is a terminal; absent otherwise.
ProgressFn stderr_progress();

// For copy runs: a line on stderr when stderr is a terminal ("42 % – 1,2 GB von 7,4 GB –
// 85 MB/s – noch 2 min"), redrawn a few times a second; absent otherwise.
ProgressBytesFn stderr_progress_bytes();

// The callbacks above, and a stop request set by SIGINT or SIGTERM: the run stops after the
// file being copied, and a second signal ends the process at once (its temporary file removed,
// a running backup's record saying stopped).
CopyOptions stderr_copy_options();

ordered_json copy_stats_to_json(const CopyStats& stats);
ordered_json result_to_json(const Result& result);

// Prints the German message (or the JSON document with --json) to stdout. Returns 4 for a
// stopped run, 1 for ok false, 4 for a run that skipped files, else 0.
int print_result(const CliContext& context, const Result& result);

// Prints a JSON document to stdout followed by a line feed.
void print_json(const ordered_json& value);

// "OLD=NEW" at its first "=": a rule of the track database's move.
RemapRule remap_rule_from_text(const std::string& text);

// Each file of commands registers its sub-commands here.
void register_file_commands(CLI::App& app, CliContext& context);
void register_catalog_commands(CLI::App& app, CliContext& context);
void register_settings_commands(CLI::App& app, CliContext& context);
void register_database_commands(CLI::App& app, CliContext& context);
void register_migrate_command(CLI::App& app, CliContext& context);
void register_offsite_commands(CLI::App& app, CliContext& context);

}  // namespace deckhort::cli
