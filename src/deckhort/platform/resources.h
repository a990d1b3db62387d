#pragma once

// Where the shipped defaults live. The resource directory holds "deckhort/config/{filename}";
// it is never the folder of the `deckhort` executable itself (that name would clash), so by
// default it is the "resources" folder beside the executables.

#include <filesystem>
#include <string_view>

namespace deckhort {

// The resource directory: the one set with set_resource_dir, else "<application folder>/resources".
std::filesystem::path resource_dir();

// Points the program at another resource directory (tests, installed layouts).
void set_resource_dir(const std::filesystem::path& dir);

// The package folder: resource_dir() / "deckhort".
std::filesystem::path package_dir();

// resource_dir() joined with a relative path such as "deckhort/config/profiles.json".
std::filesystem::path resource_file(std::string_view relative);

}  // namespace deckhort
