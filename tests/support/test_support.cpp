#include "support/test_support.h"

#include <atomic>
#include <ctime>
#include <fstream>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <process.h>
#include <stdlib.h>
#else
#include <unistd.h>
#endif

#include "deckhort/base/text.h"
#include "deckhort/platform/hard_link.h"

namespace deckhort::test {

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code ec;
  const auto first = platform::read_file_identity(a, ec);
  const auto second = platform::read_file_identity(b, ec);
  return first && second && first->same_file(*second);
}

namespace fs = std::filesystem;

namespace {

int current_process_id() {
#ifdef _WIN32
  return _getpid();
#else
  return static_cast<int>(getpid());
#endif
}

}  // namespace

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  path_ = fs::temp_directory_path() / ("deckhort-test-" + std::to_string(current_process_id()) + "-" +
                                       std::to_string(random()) + "-" + std::to_string(counter.fetch_add(1)));
  fs::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Give back every permission the test took away, so the folder can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ignored;
    if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::error_code remove_ec;
    fs::remove_all(path_, remove_ec);
    if (!remove_ec) break;
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      std::error_code ignored;
      if (!it->is_symlink(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
}

// "a/b" in a test means the system's own separator: Windows takes a "/" in the long form
// "\\?\" as part of a name, and reports the paths it lists with "\".
// Names in tests are UTF-8, as in the library: on Windows a plain std::string would be read in
// the ANSI code page, and "Tänze" would become another name than the one meant.
fs::path TempDir::operator/(std::string_view relative) const {
  return path_ / path_from_utf8(relative).make_preferred();
}

void write_file(const fs::path& file, std::string_view bytes) {
  if (file.has_parent_path()) fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + file.string());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path fixture(std::string_view relative) { return fs::path(DECKHORT_TEST_FIXTURES) / std::string(relative); }

std::chrono::system_clock::time_point local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm moment{};
  moment.tm_year = year - 1900;
  moment.tm_mon = month - 1;
  moment.tm_mday = day;
  moment.tm_hour = hour;
  moment.tm_min = minute;
  moment.tm_sec = second;
  moment.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&moment));
}

void set_environment(const std::string& name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // UTF-8 as everywhere in the tests; the narrow _putenv_s would read the ANSI code page.
  _wputenv_s(path_from_utf8(name).c_str(), value ? path_from_utf8(*value).c_str() : L"");
#else
  if (value) {
    setenv(name.c_str(), value->c_str(), 1);
  } else {
    unsetenv(name.c_str());
  }
#endif
}

// Windows has no root whose reads ignore permissions: an administrator is still refused by a
// file's access rules and its read-only attribute.
bool running_as_root() {
#ifdef _WIN32
  return false;
#else
  return geteuid() == 0;
#endif
}

}  // namespace deckhort::test
