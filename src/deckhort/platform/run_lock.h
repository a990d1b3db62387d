#pragma once

// A lock that tells other processes "this is in use" without them having to wait: a running
// backup holds one on a file in its folder, and prune, the backup lists and the search for the
// previous backup test it. It is an advisory lock (flock elsewhere than on Windows, LockFileEx
// there), so the system releases it when the holder ends in any way: a crashed or killed run
// never leaves one behind.

#include <filesystem>
#include <system_error>

namespace deckhort::platform {

class RunLock {
 public:
  RunLock() = default;
  ~RunLock();
  RunLock(RunLock&& other) noexcept;
  RunLock& operator=(RunLock&& other) noexcept;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

  // Opens `file` (made when missing; a link in its place is refused) and locks it exclusively
  // until this object goes or the process ends. Waits only for a tester, which holds its lock
  // for a moment. Returns the system's error when the file cannot be opened or locked (some
  // network and FUSE file systems have no locks).
  [[nodiscard]] std::error_code acquire(const std::filesystem::path& file);

  bool held() const;

 private:
  void release();

#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// True when some holder (this process included) has `file` locked right now; waits for
// nothing. A missing file, a link, and a file whose lock cannot be tested count as not locked.
bool is_run_locked(const std::filesystem::path& file);

}  // namespace deckhort::platform
