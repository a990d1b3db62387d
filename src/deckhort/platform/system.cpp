/*
 * Answers the operating-system questions of the platform layer: the running executable's resolved
 * path, the host name, free space on a volume and a text value from HKEY_CURRENT_USER. Each has
 * per-platform code chosen at compile time. Windows uses wide API calls and converts their results
 * to UTF-8 through path_text. Off Windows the registry read always gives nothing.
 */
#include "deckhort/platform/system.h"

#include <cwchar>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#include <climits>
#ifdef __APPLE__
#include <mach-o/dyld.h>
#endif
#endif

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"

namespace deckhort::platform {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

std::string utf8_from_wide(const std::wstring& wide) { return path_text(fs::path(wide)); }

}  // namespace

fs::path executable_path() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // When the name does not fit, GetModuleFileNameW truncates it and returns the buffer size. A
    // length equal to the size therefore means grow and retry: 260, then 520, 1040 characters and
    // so on.
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) throw Error("Programmpfad nicht ermittelbar.");
    if (length < buffer.size()) return fs::canonical(fs::path(std::wstring(buffer.data(), length)));
    buffer.resize(buffer.size() * 2);
  }
}

std::string host_name() {
  wchar_t buffer[256];
  DWORD size = 256;
  // On input size is the buffer's room in characters; on success it becomes the name's length
  // without the terminator.
  if (!GetComputerNameExW(ComputerNameDnsHostname, buffer, &size)) return {};
  return utf8_from_wide(std::wstring(buffer, size));
}

// MinGW's std::filesystem::space measures the folder above any path, a missing one included.
std::int64_t free_bytes(const fs::path& path) {
  if (!fs::exists(path)) {
    throw fs::filesystem_error("space", path, std::make_error_code(std::errc::no_such_file_or_directory));
  }
  return static_cast<std::int64_t>(fs::space(path).free);
}

std::optional<fs::path> read_current_user_registry_text(const std::wstring& key, const std::wstring& value) {
  // Both kinds of text, an expandable one as it stands: without RRF_RT_REG_EXPAND_SZ, NOEXPAND
  // would refuse a REG_EXPAND_SZ value instead of returning it unexpanded.
  constexpr DWORD flags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  DWORD type = 0;
  DWORD size = 0;
  // The first call passes no buffer and only learns the size in bytes, terminator included.
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), flags, &type, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  std::wstring text(size / sizeof(wchar_t), L'\0');
  if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), value.c_str(), flags, &type, text.data(), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The size counts the terminating null, so the text is cut at its first null character.
  text.resize(wcsnlen(text.c_str(), text.size()));
  return fs::path(text);
}

#else

fs::path executable_path() {
#ifdef __APPLE__
  uint32_t size = 0;
  // Without a buffer the call fails and stores the size needed; one spare byte is added.
  _NSGetExecutablePath(nullptr, &size);
  std::vector<char> buffer(size + 1);
  if (_NSGetExecutablePath(buffer.data(), &size) != 0) throw Error("Programmpfad nicht ermittelbar.");
  return fs::canonical(fs::path(buffer.data()));
#else
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) throw Error("Programmpfad nicht ermittelbar: " + ec.message());
  // weakly_canonical resolves the remaining links without throwing for parts that do not exist.
  return fs::weakly_canonical(exe);
#endif
}

std::string host_name() {
  char buffer[HOST_NAME_MAX + 1] = {};
  // One byte is held back and the buffer is zeroed, so the name stays null-terminated even when
  // gethostname truncates it.
  if (::gethostname(buffer, sizeof buffer - 1) != 0) return {};
  return buffer;
}

std::int64_t free_bytes(const fs::path& path) { return static_cast<std::int64_t>(fs::space(path).available); }

std::optional<fs::path> read_current_user_registry_text(const std::wstring&, const std::wstring&) {
  return std::nullopt;
}

#endif

}  // namespace deckhort::platform
