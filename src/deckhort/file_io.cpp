#include "deckhort/file_io.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#ifdef _WIN32
#include <process.h>
#define DECKHORT_GETPID _getpid
#else
#include <unistd.h>
#define DECKHORT_GETPID getpid
#endif

#include "deckhort/error.h"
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
  static std::atomic<unsigned> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  fs::path name = target.filename();
  name += ".deckhort-tmp-" + std::to_string(DECKHORT_GETPID()) + "-" + std::to_string(now) + "-" +
          std::to_string(counter.fetch_add(1));
  return target.parent_path() / name;
}

void write_file_atomically(const fs::path& target, std::string_view bytes) {
  const fs::path temporary = temporary_sibling(target);
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) throw Error(path_text(target) + ": " + std::strerror(errno));
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      const std::string reason = std::strerror(errno);
      out.close();
      std::error_code ignored;
      fs::remove(temporary, ignored);
      throw Error(path_text(target) + ": " + reason);
    }
  }
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    throw Error(path_text(target) + ": " + ec.message());
  }
}

}  // namespace deckhort
