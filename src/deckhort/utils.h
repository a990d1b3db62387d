#pragma once

// The copy engine and the small file-system utilities the rest of the tool builds on.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "deckhort/copy_options.h"
#include "deckhort/result.h"

namespace deckhort {

// The folder that holds the running executable, links resolved. The window keeps its `data`
// folder there.
std::filesystem::path get_app_dir();

// "%Y-%m-%d_%H-%M-%S" in local time (four-digit year), e.g. "2025-03-07_21-04-59".
std::string safe_timestamp(std::optional<std::chrono::system_clock::time_point> when = {});

// The moment in local time, formatted with strftime directives.
std::string format_local_time(std::chrono::system_clock::time_point when, const char* format);

// Creates the folder and its missing parents (an existing folder is accepted) and returns the
// path. Throws std::filesystem::filesystem_error when it cannot, also when a file is in the way.
std::filesystem::path ensure_dir(const std::filesystem::path& path);

// The same without throwing: the system's error, empty when the folder exists.
std::error_code create_folders(const std::filesystem::path& path);

// "Ordner kann nicht angelegt werden: {folder} ({reason})" and "Ordner nicht beschreibbar: …":
// the expected failures of a folder an operation must make or write into, in German.
std::string folder_not_made_message(const std::filesystem::path& folder, const std::error_code& error);
std::string folder_not_writable_message(const std::filesystem::path& folder, const std::error_code& error);

bool is_windows();

// "\\?\" + the absolute, normalised path on Windows ("\\?\UNC\..." for network paths); the
// plain text elsewhere.
std::string to_long_path(const std::filesystem::path& path);

// The long-path rule itself, independent of the system it runs on.
std::string long_path_form(std::string_view text);

// "512 B", "1.5 KB", ... "1024.0 TB"; one decimal, ties to even, '.' whatever the locale.
std::string format_bytes(std::int64_t count);

// Total bytes of the files below the folder; links to folders are not followed, unreadable
// entries are passed over, a missing folder gives 0.
std::int64_t get_folder_size(const std::filesystem::path& folder);

// Free bytes of the volume holding the path (available to an unprivileged user; on Windows the
// volume's total free bytes). Throws deckhort::Error on failure.
std::int64_t get_free_space(const std::filesystem::path& path);

// Copies one file with its content, access and modification times and permission bits,
// replacing an existing destination through a temporary file so the old one is never half
// overwritten. A failure is counted under a reason code in `stats` and logged as a SKIP text;
// with continue_on_error false it is raised again (as CopyFailure) after that.
void safe_copy2(const std::filesystem::path& src, const std::filesystem::path& dst, CopyStats& stats,
                const CopyOptions& options = {});

// Copies every file below src_root to the same relative path below dst_root: the whole list
// is built first (listing order, a folder's files before its sub-folders, depth first, links to
// folders skipped), then each file goes through safe_copy2. Nothing is ever deleted. Stops
// between files once options.stop_requested holds true, returning the figures so far.
CopyStats copy_tree(const std::filesystem::path& src_root, const std::filesystem::path& dst_root,
                    const CopyOptions& options = {});

}  // namespace deckhort
