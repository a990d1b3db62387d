/*
 * Small helpers shared by the tool: local-time formatting, folder creation with German failure
 * texts, the Windows long-path form, byte counts for display, a folder's total size and a volume's
 * free space.
 */
#include "deckhort/utils.h"

#include <array>
#include <charconv>
#include <ctime>
#include <vector>

#include "deckhort/error.h"
#include "deckhort/platform/dir_listing.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/system.h"
#include "deckhort/text.h"

namespace deckhort {

namespace fs = std::filesystem;

fs::path get_app_dir() { return platform::executable_path().parent_path(); }

std::string format_local_time(std::chrono::system_clock::time_point when, const char* format) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
#ifdef _WIN32
  // localtime_s and localtime_r write into `local` rather than into a shared static buffer; the
  // Windows function takes its arguments in the reverse order.
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  std::array<char, 128> buffer{};
  // strftime returns 0 when the result would not fit in 128 bytes, which yields an empty string.
  const std::size_t length = std::strftime(buffer.data(), buffer.size(), format, &local);
  return std::string(buffer.data(), length);
}

std::string safe_timestamp(std::optional<std::chrono::system_clock::time_point> when) {
  return format_local_time(when.value_or(std::chrono::system_clock::now()), "%Y-%m-%d_%H-%M-%S");
}

std::error_code create_folders(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  return error;
}

fs::path ensure_dir(const fs::path& path) {
  // The thrown error names "create_directories" and the path.
  if (const std::error_code error = create_folders(path)) throw fs::filesystem_error("create_directories", path, error);
  return path;
}

std::string folder_not_made_message(const fs::path& folder, const std::error_code& error) {
  return "Ordner kann nicht angelegt werden: " + path_text(folder) + " (" + platform::failure_reason_text(error) + ")";
}

std::string folder_not_writable_message(const fs::path& folder, const std::error_code& error) {
  return "Ordner nicht beschreibbar: " + path_text(folder) + " (" + platform::failure_reason_text(error) + ")";
}

bool is_windows() {
#ifdef _WIN32
  return true;
#else
  return false;
#endif
}

std::string long_path_form(std::string_view text) {
  if (text.starts_with("\\\\?\\")) return std::string(text);
  // For a network path, the leading backslashes are dropped, so "\\server\share" becomes
  // "\\?\UNC\server\share".
  if (text.starts_with("\\\\")) {
    const std::size_t first = text.find_first_not_of('\\');
    return "\\\\?\\UNC\\" + std::string(first == std::string_view::npos ? std::string_view{} : text.substr(first));
  }
  return "\\\\?\\" + std::string(text);
}

std::string to_long_path(const fs::path& path) {
  const std::string text = path_text(path);
  if (!is_windows() || text.starts_with("\\\\?\\")) return text;
  // "\\?\" also switches off Windows' own clean-up of a path, where a "/" or a ".." would be
  // taken as part of a name: the path is made absolute, with "\" only and no "." or "..", first.
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  // When absolute() fails, the given path is normalised as it stands.
  return long_path_form(path_text((ec ? path : absolute).lexically_normal()));
}

std::string format_bytes(std::int64_t count) {
  static constexpr std::array<const char*, 5> units{"B", "KB", "MB", "GB", "TB"};
  auto n = static_cast<double>(count);
  for (std::size_t unit = 0; unit < units.size(); ++unit) {
    // Example: 1536 is divided once and gives "1.5 KB". Below 1024 the exact integer is returned,
    // and a negative count stays at unit 0, as in "-5 B". The last unit caps the division, so 2^50
    // bytes show as "1024.0 TB".
    if (n < 1024.0 || unit + 1 == units.size()) {
      if (unit == 0) return std::to_string(count) + " B";
      // to_chars is locale-independent (the window runs under a German locale) and rounds an
      // exact tie to the even digit.
      std::array<char, 64> buffer{};
      const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n, std::chars_format::fixed, 1);
      return std::string(buffer.data(), end.ptr) + " " + units[unit];
    }
    n /= 1024.0;
  }
  return {};
}

std::int64_t get_folder_size(const fs::path& folder) {
  std::int64_t total = 0;
  std::vector<fs::path> pending{folder};
  while (!pending.empty()) {
    const fs::path current = std::move(pending.back());
    // Folders are taken from an explicit stack, and only files of positive size are added.
    pending.pop_back();
    platform::list_folder(current, true, [&](const platform::FolderEntry& entry) {
      if (entry.kind == platform::EntryKind::folder) {
        pending.push_back(current / platform::NativeString(entry.name));
      } else if (entry.kind == platform::EntryKind::file && entry.size > 0) {
        total += entry.size;
      }
    });
  }
  return total;
}

std::int64_t get_free_space(const fs::path& path) {
  try {
    return platform::free_bytes(path);
  } catch (const fs::filesystem_error& error) {
    // Only filesystem_error is turned into a German Error; any other exception passes through.
    throw Error("Freier Speicherplatz nicht ermittelbar: " + path_text(path) + " (" + error.code().message() + ")");
  }
}

}  // namespace deckhort
