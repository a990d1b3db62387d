#pragma once

// Where the program lives, folders it makes, and the path forms Windows needs.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace deckhort {

// The folder that holds the running executable, links resolved. The window keeps its `data`
// folder there.
std::filesystem::path get_app_dir();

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

// Free bytes of the volume holding the path (available to an unprivileged user; on Windows the
// volume's total free bytes). Throws deckhort::Error on failure.
std::int64_t get_free_space(const std::filesystem::path& path);

}  // namespace deckhort
