#include "deckhort/platform/file_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "deckhort/base/error.h"
#include "deckhort/platform/durable.h"
#include "deckhort/platform/file_attributes.h"
#include "deckhort/platform/file_copy.h"
#include "deckhort/base/text.h"

namespace deckhort {

namespace fs = std::filesystem;

std::string read_file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    throw Error(path_text(file) + ": " + std::strerror(errno));
  }
  std::string bytes;
  in.seekg(0, std::ios::end);
  const auto size = in.tellg();
  if (size > 0) {
    bytes.resize(static_cast<std::size_t>(size));
    in.seekg(0, std::ios::beg);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  if (in.bad()) throw Error(path_text(file) + ": " + std::strerror(errno));
  return bytes;
}

fs::path temporary_sibling(const fs::path& target) {
  // A short name, so the temporary file fits wherever the final name fits.
  return target.parent_path() / platform::temporary_file_name();
}

namespace {

constexpr int MAX_LINK_HOPS = 40;

[[noreturn]] void fail_and_remove(const fs::path& target, const fs::path& temporary, const std::string& reason) {
  std::error_code ignored;
  fs::remove(temporary, ignored);
  throw Error(path_text(target) + ": " + reason);
}

// A link is written through: it stays, and the file it names gets the new content in its own
// folder.
fs::path through_links(fs::path file) {
  for (int hop = 0; hop < MAX_LINK_HOPS; ++hop) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(file, error))) return file;
    const fs::path next = fs::read_symlink(file, error);
    if (error) throw Error(path_text(file) + ": " + error.message());
    file = next.is_absolute() ? next : file.parent_path() / next;
  }
  throw Error(path_text(file) + ": " + std::make_error_code(std::errc::too_many_symbolic_link_levels).message());
}

void replace_file(const fs::path& target, std::string_view bytes, const fs::path* attributes_from) {
  const fs::path temporary = temporary_sibling(target);
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!out) throw Error(path_text(target) + ": " + std::strerror(errno));
  // Before the data go in: a file that holds tokens is never readable by others, not even briefly.
  if (attributes_from) {
    try {
      platform::give_attributes_of(*attributes_from, temporary);
    } catch (const Error&) {
      out.close();
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw;
    }
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) fail_and_remove(target, temporary, std::strerror(errno));
  // The data reach the disk before the rename, so a power cut leaves the old file or the new
  // one, never an empty one; the folder's flush makes the rename itself last.
  if (const std::error_code error = platform::flush_file(temporary)) {
    fail_and_remove(target, temporary, error.message());
  }
  if (const std::error_code error = platform::rename_durably(temporary, target)) {
    if (fs::exists(temporary)) fail_and_remove(target, temporary, error.message());
    throw Error(path_text(target) + ": " + error.message());
  }
}

}  // namespace

void write_file_atomically(const fs::path& target, std::string_view bytes) {
  const fs::path file = through_links(target);
  std::error_code ignored;
  replace_file(file, bytes, fs::exists(file, ignored) ? &file : nullptr);
}

void write_file_atomically(const fs::path& target, std::string_view bytes, const fs::path& attributes_from) {
  replace_file(through_links(target), bytes, &attributes_from);
}

}  // namespace deckhort
