#include "deckhort/platform/resources.h"

#include <mutex>
#include <optional>
#include <string>

#include "deckhort/base/text.h"
#include "deckhort/platform/paths.h"

namespace deckhort {

namespace {

// Set once at start-up by a front end or a test, read from worker threads afterwards.
std::mutex resource_dir_mutex;
std::optional<std::filesystem::path> resource_dir_override;

}  // namespace

std::filesystem::path resource_dir() {
  {
    const std::lock_guard lock(resource_dir_mutex);
    if (resource_dir_override) return *resource_dir_override;
  }
  return get_app_dir() / "resources";
}

void set_resource_dir(const std::filesystem::path& dir) {
  const std::lock_guard lock(resource_dir_mutex);
  resource_dir_override = dir;
}

std::filesystem::path package_dir() { return resource_dir() / "deckhort"; }

std::filesystem::path resource_file(std::string_view relative) { return resource_dir() / path_from_utf8(relative); }

}  // namespace deckhort
