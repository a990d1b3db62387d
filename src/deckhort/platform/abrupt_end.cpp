/*
 * Prepares files to be written when the process ends at once, using a fixed table of slots whose
 * buffers exist for the whole process. The constructor claims a free slot and fills it with the
 * target path, a temporary path beside it and the bytes; the destructor frees it;
 * write_files_for_abrupt_end writes each ready slot with plain system calls, allocating nothing. A
 * slot goes from 0 to 1 while it is filled, to 2 once ready, and back to 0 on release; the writer
 * moves a ready slot to 1 before writing it.
 */
#include "deckhort/platform/abrupt_end.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iterator>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "deckhort/platform/temporary_file.h"

namespace deckhort::platform {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t PATH_ROOM = 4096;
constexpr std::size_t BYTES_ROOM = 16 * 1024;

// A slot is free (0), being filled or emptied (1) or ready (2); lock-free atomics keep it
// readable from a signal handler, and its buffers are never freed.
struct Slot {
  std::atomic<int> state{0};
  // Native path characters let the writer hand the paths to the system without any conversion.
  fs::path::value_type file[PATH_ROOM] = {};
  fs::path::value_type temporary[PATH_ROOM] = {};
  char bytes[BYTES_ROOM] = {};
  std::size_t size = 0;
};
static_assert(std::atomic<int>::is_always_lock_free);
// One run at a time registers its record; a few more slots leave room for runs side by side.
Slot slots[4];

bool fits(const fs::path& path) { return path.native().size() < PATH_ROOM; }

void copy_path(fs::path::value_type* room, const fs::path& path) {
  // The terminating null is copied too; fits leaves room for it.
  std::memcpy(room, path.c_str(), (path.native().size() + 1) * sizeof(fs::path::value_type));
}

#ifdef _WIN32

void write_slot(const Slot& slot) {
  const HANDLE out = CreateFileW(slot.temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  const bool whole = WriteFile(out, slot.bytes, static_cast<DWORD>(slot.size), &written, nullptr) &&
                     written == slot.size && FlushFileBuffers(out);
  CloseHandle(out);
  if (!whole || !MoveFileExW(slot.temporary, slot.file, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(slot.temporary);
  }
}

#else

void write_slot(const Slot& slot) {
  // O_EXCL with O_NOFOLLOW makes the open fail when anything, a link included, already has the
  // temporary name, so nothing is written through it.
  const int out = ::open(slot.temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (out < 0) return;
  std::size_t done = 0;
  while (done < slot.size) {
    const ssize_t count = ::write(out, slot.bytes + done, slot.size - done);
    // A write cut short by a signal is retried, and a partial write continues from where it
    // stopped.
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    done += static_cast<std::size_t>(count);
  }
  const bool whole = done == slot.size && ::fsync(out) == 0;
  ::close(out);
  // The rename replaces the target in one step, so it holds either its old content or all new
  // bytes; a failed write removes the temporary file.
  if (!whole || ::rename(slot.temporary, slot.file) != 0) ::unlink(slot.temporary);
}

#endif

}  // namespace

WrittenOnAbruptEnd::WrittenOnAbruptEnd(const fs::path& file, std::string_view bytes) {
  // A random name keeps the temporary files of slots filled side by side apart.
  const fs::path temporary = file.parent_path() / random_temporary_file_name();
  // Content that does not fit leaves slot_ at -1, as does a table with all slots taken, and the
  // destructor then does nothing.
  if (!fits(file) || !fits(temporary) || bytes.size() > BYTES_ROOM) return;
  for (int index = 0; index < static_cast<int>(std::size(slots)); ++index) {
    Slot& slot = slots[index];
    int expected = 0;
    // Claiming only a free slot means two threads never fill the same one.
    if (!slot.state.compare_exchange_strong(expected, 1)) continue;
    copy_path(slot.file, file);
    copy_path(slot.temporary, temporary);
    std::memcpy(slot.bytes, bytes.data(), bytes.size());
    slot.size = bytes.size();
    // Ready is published only after the buffers are filled, so the writer never reads a
    // half-filled slot.
    slot.state.store(2);
    slot_ = index;
    return;
  }
}

WrittenOnAbruptEnd::~WrittenOnAbruptEnd() {
  // Releasing withdraws the file from any later abrupt end and lets another registration use the
  // slot.
  if (slot_ >= 0) slots[slot_].state.store(0);
}

void write_files_for_abrupt_end() noexcept {
  // errno is restored because code interrupted by a signal handler may still be about to read it.
  const int saved_errno = errno;
  for (Slot& slot : slots) {
    int expected = 2;
    // Taken, so a run ending meanwhile cannot hand the slot to another file.
    if (slot.state.compare_exchange_strong(expected, 1)) write_slot(slot);
  }
  errno = saved_errno;
}

}  // namespace deckhort::platform
