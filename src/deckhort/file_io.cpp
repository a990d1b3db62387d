#include "deckhort/file_io.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "deckhort/error.h"
#include "deckhort/platform/durable.h"
#include "deckhort/platform/file_copy.h"
#include "deckhort/text.h"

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

[[noreturn]] void fail_and_remove(const fs::path& target, const fs::path& temporary, const std::string& reason) {
  std::error_code ignored;
  fs::remove(temporary, ignored);
  throw Error(path_text(target) + ": " + reason);
}

}  // namespace

void write_file_atomically(const fs::path& target, std::string_view bytes) {
  const fs::path temporary = temporary_sibling(target);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw Error(path_text(target) + ": " + std::strerror(errno));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) fail_and_remove(target, temporary, std::strerror(errno));
  }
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

}  // namespace deckhort
