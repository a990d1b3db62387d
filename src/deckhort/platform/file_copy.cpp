#include "deckhort/platform/file_copy.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif
#endif

#include "deckhort/platform/copy_failure.h"
#include "deckhort/platform/durable.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/owned_handle.h"
#include "deckhort/platform/temporary_file.h"
#include "deckhort/base/text.h"

namespace deckhort::platform {

namespace fs = std::filesystem;

bool is_temporary_file_name(std::basic_string_view<fs::path::value_type> name) {
  static const fs::path::string_type prefix = fs::path(".deckhort-").native();
  static const fs::path::string_type suffix = fs::path(".tmp").native();
  return name.size() >= prefix.size() + suffix.size() && name.starts_with(prefix) && name.ends_with(suffix);
}

namespace {

bool must_flush(FlushWhen when, bool replaces_a_file) {
  return when == FlushWhen::always || (when == FlushWhen::replacing && replaces_a_file);
}

}  // namespace

#ifndef _WIN32

namespace {

constexpr int MAX_LINK_HOPS = 40;

// The temporary files of the copies under way, for remove_temporary_files_in_progress. A slot is
// free (0), being filled (1) or names a file (2); lock-free atomics keep it readable from a
// signal handler.
struct TemporarySlot {
  std::atomic<int> state{0};
  char path[4096] = {};
};
static_assert(std::atomic<int>::is_always_lock_free);
TemporarySlot temporary_slots[8];

// Names a temporary file in a free slot for as long as it lives (a file with a longer path, or
// more copies at once than slots, simply go unnamed).
class TemporaryRegistration {
 public:
  explicit TemporaryRegistration(const fs::path& temporary) {
    const std::string& text = temporary.native();
    if (text.size() >= sizeof(TemporarySlot::path)) return;
    for (TemporarySlot& slot : temporary_slots) {
      int expected = 0;
      if (!slot.state.compare_exchange_strong(expected, 1)) continue;
      std::memcpy(slot.path, text.c_str(), text.size() + 1);
      slot.state.store(2);
      slot_ = &slot;
      return;
    }
  }
  ~TemporaryRegistration() {
    if (slot_ != nullptr) slot_->state.store(0);
  }
  TemporaryRegistration(const TemporaryRegistration&) = delete;
  TemporaryRegistration& operator=(const TemporaryRegistration&) = delete;

 private:
  TemporarySlot* slot_ = nullptr;
};

CopyFailure not_a_regular_file(const fs::path& src) {
  return CopyFailure("SpecialFileError", 0, "not a regular file: " + path_text(src), std::nullopt,
                     "Datei konnte nicht kopiert werden: " + path_text(src) + " (keine gewöhnliche Datei)");
}

[[noreturn]] void fail(int error, const fs::path& file) {
  throw copy_failure_from(std::error_code(error, std::generic_category()), file);
}

struct Destination {
  fs::path path;
  bool replaces_a_file = false;
};

// Where the data really go: a folder receives the file under the source's name, and a link is
// followed to its target so that a link in the destination keeps pointing at the new content.
// Only the given destination may be a folder: a folder under the source's name inside it is in
// the way, not a place to descend further.
Destination resolve_destination(const fs::path& src, fs::path dst) {
  bool inside_folder = false;
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
    struct stat info {};
    if (::lstat(dst.c_str(), &info) != 0) return {dst, false};
    if (S_ISDIR(info.st_mode)) {
      if (inside_folder) fail(EISDIR, dst);
      dst /= src.filename();
      inside_folder = true;
      continue;
    }
    if (!S_ISLNK(info.st_mode)) return {dst, true};
    std::error_code ec;
    fs::path target = fs::read_symlink(dst, ec);
    if (ec) return {dst, false};
    dst = target.is_absolute() ? target : dst.parent_path() / target;
  }
  fail(ELOOP, dst);
}

// Copies until the end, or until `expected` bytes are copied (see copy_data).
using WrittenFn = std::function<void(std::int64_t bytes)>;

void report_written(const WrittenFn& written, std::int64_t bytes) {
  if (written) written(bytes);
}

bool copy_with_read_write(int in, int out, std::int64_t expected, const WrittenFn& written,
                          const CopiedDataObserver& observe = {}) {
  constexpr std::size_t buffer_size = 256 * 1024;
  static thread_local std::string buffer(buffer_size, '\0');
  for (std::int64_t copied = 0; copied != expected;) {
    const ssize_t got = ::read(in, buffer.data(), buffer_size);
    if (got == 0) return true;
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (observe) observe(buffer.data(), static_cast<std::size_t>(got));
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer.data() + done, static_cast<std::size_t>(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += put;
    }
    report_written(written, got);
    copied += got;
  }
  return true;
}

// Kernel-side copy where the system offers one; falls back to read/write when the file system
// does not support it. Stops once `expected` bytes are copied, sparing the call that would only
// find the end: the caller checks afterwards whether the source grew, and then copies the rest
// with `expected` -1 (to the end). Returns false with errno set on failure.
bool copy_data(int in, int out, std::int64_t expected, const WrittenFn& written) {
#ifdef __linux__
  // Short enough that a signal is handled within moments, also during a file of gigabytes.
  constexpr std::size_t chunk = 16U << 20;
  bool first = true;
  for (std::int64_t copied = 0;;) {
    const ssize_t moved = ::copy_file_range(in, nullptr, out, nullptr, chunk, 0);
    if (moved > 0) {
      first = false;
      report_written(written, moved);
      copied += moved;
      if (copied == expected) return true;
      continue;
    }
    if (moved == 0) {
      if (!first) return true;
      // Some pseudo file systems report 0 for files that do hold data: read them the plain way.
      return copy_with_read_write(in, out, -1, written);
    }
    if (errno == EINTR) continue;
    const bool unsupported = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP ||
                             errno == EPERM || errno == ETXTBSY;
    if (!first || !unsupported) return false;
    break;
  }
  for (bool sent_any = false;;) {
    const ssize_t moved = ::sendfile(out, in, nullptr, chunk);
    if (moved > 0) {
      sent_any = true;
      report_written(written, moved);
      continue;
    }
    if (moved == 0) return true;
    if (errno == EINTR) continue;
    if (sent_any || (errno != EINVAL && errno != ENOSYS)) return false;
    break;
  }
#endif
  return copy_with_read_write(in, out, expected, written);
}

#ifdef __APPLE__
const struct timespec& modification_time(const struct stat& info) { return info.st_mtimespec; }
#else
const struct timespec& modification_time(const struct stat& info) { return info.st_mtim; }
#endif

// Size and modification time of the open source, read again after its data were copied.
bool changed_since(int in, const struct stat& before) {
  struct stat after {};
  if (::fstat(in, &after) != 0) return false;
  const struct timespec& then = modification_time(before);
  const struct timespec& now = modification_time(after);
  return after.st_size != before.st_size || now.tv_sec != then.tv_sec || now.tv_nsec != then.tv_nsec;
}

void apply_metadata(int out, const struct stat& source, const fs::path& dst) {
  if (::fchmod(out, source.st_mode & 07777) != 0) fail(errno, dst);
#ifdef __APPLE__
  const struct timespec times[2] = {source.st_atimespec, source.st_mtimespec};
#else
  const struct timespec times[2] = {source.st_atim, source.st_mtim};
#endif
  if (::futimens(out, times) != 0) fail(errno, dst);
}

int create_temporary(const fs::path& folder, fs::path& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = folder / random_temporary_file_name();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

}  // namespace

FileCopyOutcome copy_file_with_metadata(const fs::path& src, const fs::path& dst_given,
                                        const CopyFileSettings& settings, const CopiedDataObserver& observe) {
  // O_NONBLOCK keeps a named pipe from blocking the open; it has no effect on regular files.
  Descriptor in(::open(src.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (in.get() < 0) fail(errno, src);
  struct stat source {};
  if (::fstat(in.get(), &source) != 0) fail(errno, src);
  if (!S_ISREG(source.st_mode)) throw not_a_regular_file(src);

  const Destination destination =
      settings.destination_is_new ? Destination{dst_given, false} : resolve_destination(src, dst_given);
  const fs::path& dst = destination.path;
  fs::path temporary;
  Descriptor out(create_temporary(dst.parent_path(), temporary));
  if (out.get() < 0) fail(errno, dst);
  const TemporaryRegistration registration(temporary);
  FileCopyOutcome outcome;
  outcome.bytes = static_cast<std::int64_t>(source.st_size);
  try {
    const auto copy = [&](std::int64_t expected) {
      const bool copied = observe ? copy_with_read_write(in.get(), out.get(), expected, settings.written, observe)
                                  : copy_data(in.get(), out.get(), expected, settings.written);
      if (!copied) fail(errno, src);
    };
    copy(outcome.bytes);
    outcome.data_observed = static_cast<bool>(observe);
    outcome.changed_during_copy = changed_since(in.get(), source);
    // Grown meanwhile: the rest is copied as well, as a copy to the end would have.
    if (outcome.changed_during_copy) copy(-1);
    apply_metadata(out.get(), source, dst);
    if (must_flush(settings.flush, destination.replaces_a_file)) {
      if (const std::error_code error = flush_open_file(out.get())) throw copy_failure_from(error, dst);
    }
    if (out.close() != 0) fail(errno, dst);
    if (::rename(temporary.c_str(), dst.c_str()) != 0) fail(errno, dst);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
  return outcome;
}

void remove_temporary_files_in_progress() noexcept {
  for (TemporarySlot& slot : temporary_slots) {
    if (slot.state.load() == 2) ::unlink(slot.path);
  }
}

#else  // _WIN32

namespace {

[[noreturn]] void fail_last_error(const fs::path& file) { throw copy_failure_from(last_system_error(), file); }

struct Destination {
  fs::path path;
  bool replaces_a_file = false;
};

Destination resolve_destination(const fs::path& src, fs::path dst) {
  DWORD attributes = GetFileAttributesW(dst.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    dst /= src.filename();
    attributes = GetFileAttributesW(dst.c_str());
  }
  return {dst, attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0};
}

bool same_size_and_time(const WIN32_FILE_ATTRIBUTE_DATA& a, const WIN32_FILE_ATTRIBUTE_DATA& b) {
  return a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
         CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

// Sets the finished temporary file's times and, when asked, flushes it to the disk. Flushing
// needs write access, which a read-only attribute (carried over by CopyFileExW) denies: the
// attribute is lifted for that moment and put back after.
std::error_code finish_temporary(const fs::path& temporary, const WIN32_FILE_ATTRIBUTE_DATA& source, bool flush) {
  const DWORD attributes = source.dwFileAttributes;
  const bool lift_read_only = flush && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  if (lift_read_only && !SetFileAttributesW(temporary.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    return last_system_error();
  }
  const DWORD access = flush ? (GENERIC_WRITE | FILE_WRITE_ATTRIBUTES) : FILE_WRITE_ATTRIBUTES;
  HANDLE handle =
      CreateFileW(temporary.c_str(), access, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return last_system_error();
  std::error_code error;
  if (!SetFileTime(handle, nullptr, &source.ftLastAccessTime, &source.ftLastWriteTime)) error = last_system_error();
  if (!error && flush) error = flush_open_file(handle);
  CloseHandle(handle);
  if (!error && lift_read_only && !SetFileAttributesW(temporary.c_str(), attributes)) error = last_system_error();
  return error;
}

// Hands CopyFileExW's running total to the `written` callback as the size of each new piece.
struct WrittenReport {
  const std::function<void(std::int64_t)>* written;
  std::int64_t reported = 0;
};

DWORD CALLBACK report_written(LARGE_INTEGER, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER, DWORD, DWORD,
                              HANDLE, HANDLE, LPVOID data) {
  auto* report = static_cast<WrittenReport*>(data);
  if (transferred.QuadPart > report->reported) {
    (*report->written)(transferred.QuadPart - report->reported);
    report->reported = transferred.QuadPart;
  }
  return PROGRESS_CONTINUE;
}

void remove_temporary(const fs::path& temporary) {
  SetFileAttributesW(temporary.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(temporary.c_str());
}

}  // namespace

FileCopyOutcome copy_file_with_metadata(const fs::path& src, const fs::path& dst_given,
                                        const CopyFileSettings& settings, const CopiedDataObserver&) {
  WIN32_FILE_ATTRIBUTE_DATA source{};
  if (!GetFileAttributesExW(src.c_str(), GetFileExInfoStandard, &source)) fail_last_error(src);
  if ((source.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw copy_failure_from(std::error_code(ERROR_ACCESS_DENIED, std::system_category()), src);
  }
  const Destination destination =
      settings.destination_is_new ? Destination{dst_given, false} : resolve_destination(src, dst_given);
  const fs::path& dst = destination.path;
  const bool flush = must_flush(settings.flush, destination.replaces_a_file);
  const fs::path temporary = dst.parent_path() / random_temporary_file_name();
  // CopyFileExW carries the content, the modification time and the attributes (read-only too).
  WrittenReport report{&settings.written};
  const LPPROGRESS_ROUTINE progress = settings.written ? report_written : nullptr;
  if (!CopyFileExW(src.c_str(), temporary.c_str(), progress, &report, nullptr, COPY_FILE_FAIL_IF_EXISTS)) {
    const std::error_code error = last_system_error();
    remove_temporary(temporary);
    throw copy_failure_from(error, src);
  }
  FileCopyOutcome outcome;
  outcome.bytes = static_cast<std::int64_t>((static_cast<std::uint64_t>(source.nFileSizeHigh) << 32) |
                                            source.nFileSizeLow);
  WIN32_FILE_ATTRIBUTE_DATA after{};
  outcome.changed_during_copy = GetFileAttributesExW(src.c_str(), GetFileExInfoStandard, &after) != 0 &&
                                !same_size_and_time(source, after);
  std::error_code error = finish_temporary(temporary, source, flush);
  const DWORD move_flags = MOVEFILE_REPLACE_EXISTING | (flush ? MOVEFILE_WRITE_THROUGH : 0);
  if (!error && !MoveFileExW(temporary.c_str(), dst.c_str(), move_flags)) error = last_system_error();
  if (error) {
    remove_temporary(temporary);
    throw copy_failure_from(error, dst);
  }
  return outcome;
}

void remove_temporary_files_in_progress() noexcept {}

#endif

}  // namespace deckhort::platform
