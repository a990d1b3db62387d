/*
 * Serializes writers of one catalog file. A process-wide registry gives every spelling of a
 * catalog path the same mutex, and the constructor takes that mutex before it creates the folder
 * and the cross-process lock file. The members' destructors release both locks.
 */
#include "deckhort/options_catalog/file_lock.h"

#include <map>
#include <string>
#include <system_error>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/paths.h"

namespace deckhort::catalog_internal {

namespace fs = std::filesystem;

namespace {

// One mutex per catalog path for the life of the process; the paths are few.
std::shared_ptr<std::mutex> _mutex_for(const fs::path& catalog_path) {
  static std::mutex registry_guard;
  static std::map<std::string, std::shared_ptr<std::mutex>> registry;
  std::error_code ec;
  // Spellings such as "a/../cat.json" and "cat.json" resolve to one key and so share one mutex. If
  // resolving fails, the lexical normal form is used instead.
  fs::path normal = fs::weakly_canonical(fs::absolute(catalog_path, ec), ec);
  if (ec) normal = catalog_path.lexically_normal();
  const std::lock_guard guard(registry_guard);
  auto& slot = registry[path_text(normal)];
  // Registry entries are never removed.
  if (!slot) slot = std::make_shared<std::mutex>();
  return slot;
}

}  // namespace

fs::path CatalogWriteLock::lock_file_for(const fs::path& catalog_path) {
  fs::path lock = catalog_path;
  // ".lock" is appended to the whole file name, so "data/cat.json" gives "data/cat.json.lock"
  // rather than a replaced extension.
  lock += ".lock";
  return lock;
}

CatalogWriteLock::CatalogWriteLock(const fs::path& catalog_path)
    : path_mutex_(_mutex_for(catalog_path)), in_process_(*path_mutex_) {
  const fs::path folder = catalog_path.parent_path();
  if (!folder.empty()) {
    if (const std::error_code error = create_folders(folder)) throw Error(folder_not_made_message(folder, error));
  }
  const fs::path lock_path = lock_file_for(catalog_path);
  if (const std::error_code error = between_processes_.acquire(lock_path)) {
    throw Error(path_text(lock_path) + ": " + platform::failure_reason_text(error));
  }
}

}  // namespace deckhort::catalog_internal
