#pragma once

// Where the program lives, folders it makes, and the path forms Windows needs.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace deckhort {

// The folder that holds the running executable, links resolved. The window keeps its `data`
// folder there.
std::filesystem::path get_app_dir();

// Creates the folder and its missing parents (an existing folder is accepted) and returns the
// path. Throws std::filesystem::filesystem_error when it cannot, also when a file is in the way.
std::filesystem::path ensure_dir(const std::filesystem::path& path);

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
