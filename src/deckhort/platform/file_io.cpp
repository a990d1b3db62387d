#include "deckhort/platform/file_io.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/owned_handle.h"
#include "deckhort/platform/temporary_file.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

constexpr int MAX_LINK_HOPS = 40;

[[noreturn]] void fail(const fs::path& file, const std::error_code& error) {
  throw Error(path_text(file) + ": " + platform::failure_reason_text(error));
}

[[noreturn]] void fail(const fs::path& file, std::string_view reason) {
  throw Error(path_text(file) + ": " + std::string(reason));
}

std::string_view kind_of_special_file(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory:
      return "ist ein Ordner, keine Datei";
    case fs::file_type::fifo:
      return "ist eine Pipe, keine gewöhnliche Datei";
    case fs::file_type::socket:
      return "ist ein Socket, keine gewöhnliche Datei";
    case fs::file_type::block:
    case fs::file_type::character:
      return "ist ein Gerät, keine gewöhnliche Datei";
    default:
      return "ist keine gewöhnliche Datei";
  }
}

// Refuses what is not a regular file, looked at through links as reading would.
void check_regular(const fs::path& file) {
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (error) fail(file, error);
  if (status.type() != fs::file_type::regular) fail(file, kind_of_special_file(status.type()));
}

#ifndef _WIN32

std::string read_regular_file(const fs::path& file) {
  // O_NONBLOCK: something put in the file's place since the check opens without waiting.
  const platform::Descriptor in(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (in.get() < 0) fail(file, platform::last_system_error());
  struct stat info {};
  if (::fstat(in.get(), &info) != 0) fail(file, platform::last_system_error());
  if (!S_ISREG(info.st_mode)) fail(file, kind_of_special_file(fs::file_type::unknown));
  // One byte of room past the end: a file read whole then needs no second buffer, and one that
  // grew meanwhile is read to its end.
  std::string bytes(static_cast<std::size_t>(info.st_size) + 1, '\0');
  std::size_t done = 0;
  while (true) {
    if (done == bytes.size()) bytes.resize(bytes.size() + 64 * 1024);
    const ssize_t count = ::read(in.get(), bytes.data() + done, bytes.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      fail(file, platform::last_system_error());
    }
    if (count == 0) break;
    done += static_cast<std::size_t>(count);
  }
  bytes.resize(done);
  return bytes;
}

#else

std::string read_regular_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) fail(file, platform::last_system_error());
  std::string bytes;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0, std::ios::beg);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) fail(file, platform::last_system_error());
  return bytes;
}

#endif

// A link is written through: it stays, and the file it names gets the new content in its own
// folder.
fs::path through_links(fs::path file) {
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(file, error))) return file;
    const fs::path next = fs::read_symlink(file, error);
    if (error) fail(file, error);
    file = next.is_absolute() ? next : file.parent_path() / next;
  }
  fail(file, std::make_error_code(std::errc::too_many_symbolic_link_levels));
}

enum class Naming { replace, only_when_free };

// The new content in a complete, flushed temporary file beside `target`, which then takes its
// name. False when `naming` is only_when_free and the name is taken.
bool write_beside(const fs::path& target, std::string_view bytes, const fs::path* attributes_from, Naming naming) {
  std::error_code error;
  platform::TemporaryFile temporary(target.parent_path(), error);
  if (error) fail(target, error);
  // Before the data go in: a file that holds tokens is never readable by others, not even briefly.
  if (attributes_from) error = temporary.take_attributes_of(*attributes_from);
  if (!error) error = temporary.write(bytes);
  // The data reach the disk before the rename, so a power cut leaves the old file or the new
  // one, never an empty one; the folder's flush makes the rename itself last.
  if (!error) error = temporary.finish();
  if (!error) error = naming == Naming::replace ? temporary.replace(target) : temporary.take_free_name(target);
  if (error == std::errc::file_exists && naming == Naming::only_when_free) return false;
  if (error) fail(target, error);
  return true;
}

}  // namespace

std::string read_file_bytes(const fs::path& file) {
  check_regular(file);
  return read_regular_file(file);
}

void write_file_atomically(const fs::path& target, std::string_view bytes) {
  const fs::path file = through_links(target);
  std::error_code ignored;
  write_beside(file, bytes, fs::exists(file, ignored) ? &file : nullptr, Naming::replace);
}

void write_file_atomically(const fs::path& target, std::string_view bytes, const fs::path& attributes_from) {
  write_beside(target, bytes, &attributes_from, Naming::replace);
}

bool write_new_file(const fs::path& target, std::string_view bytes, const fs::path& attributes_from) {
  return write_beside(target, bytes, &attributes_from, Naming::only_when_free);
}

}  // namespace deckhort
