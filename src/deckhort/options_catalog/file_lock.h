#pragma once

// Keeps two writers of one catalog file apart: inside this process by a mutex per path, and
// between processes by an exclusive lock on a lock file beside the catalog.

#include <filesystem>
#include <memory>
#include <mutex>

#include "deckhort/platform/run_lock.h"

namespace deckhort::catalog_internal {

class CatalogWriteLock {
 public:
  // Blocks until both locks are held. Creates the catalog's folder and the lock file
  // ("<catalog>.lock", left in place; a link in its place is refused). Throws deckhort::Error
  // when the folder or the lock file cannot be made or locked.
  explicit CatalogWriteLock(const std::filesystem::path& catalog_path);
  CatalogWriteLock(const CatalogWriteLock&) = delete;
  CatalogWriteLock& operator=(const CatalogWriteLock&) = delete;

  static std::filesystem::path lock_file_for(const std::filesystem::path& catalog_path);

 private:
  std::shared_ptr<std::mutex> path_mutex_;
  std::unique_lock<std::mutex> in_process_;
  platform::RunLock between_processes_;
};

}  // namespace deckhort::catalog_internal
