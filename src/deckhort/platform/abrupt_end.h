#pragma once

// Files whose last words are known in advance, for a process that ends at once in the middle
// of a run (a second Ctrl+C): the record of a running backup then still says that it was
// stopped, though nobody is left to write its figures.

#include <filesystem>
#include <string_view>

namespace deckhort::platform {

// While it lives, `file` is to receive `bytes` should the process end at once. Content that
// does not fit the prepared room (16 KiB, paths of 4 KiB) is not registered; a record
// without hashes always fits.
class WrittenOnAbruptEnd {
 public:
  WrittenOnAbruptEnd(const std::filesystem::path& file, std::string_view bytes);
  ~WrittenOnAbruptEnd();
  WrittenOnAbruptEnd(const WrittenOnAbruptEnd&) = delete;
  WrittenOnAbruptEnd& operator=(const WrittenOnAbruptEnd&) = delete;

 private:
  int slot_ = -1;
};

// Writes each registered file, each through a new temporary file beside it that is flushed and
// renamed over it. Safe in a signal handler (and in Windows' handler thread): it reads buffers
// filled in advance and makes system calls only.
void write_files_for_abrupt_end() noexcept;

}  // namespace deckhort::platform
