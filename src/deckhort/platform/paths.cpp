/*
 * Path helpers over the platform layer. The application folder is the parent of the executable's
 * resolved path. Folder creation comes as an error code, with a throwing wrapper around it, and
 * the German messages wrap a folder and the system's reason. On Windows, to_long_path makes a path
 * absolute and lexically normal before long_path_form adds the "\\?\" prefix; elsewhere the text
 * comes back unchanged.
 */
#include "deckhort/platform/paths.h"

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/system.h"

namespace deckhort {

namespace fs = std::filesystem;

fs::path get_app_dir() { return platform::executable_path().parent_path(); }

std::error_code create_folders(const fs::path& path) {
  std::error_code error;
  fs::create_directories(path, error);
  return error;
}

fs::path ensure_dir(const fs::path& path) {
  // An existing folder gives an empty code, so this throws only when creating actually fails.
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
  // A text already in long form is returned as is, so a second call adds no second prefix.
  if (text.starts_with("\\\\?\\")) return std::string(text);
  if (text.starts_with("\\\\")) {
    // "\\server\share" skips its leading backslashes and becomes "\\?\UNC\server\share"; a text of
    // backslashes only yields the bare "\\?\UNC\" prefix.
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
  // When absolute fails, the path as given is normalised instead, so that failure never reaches
  // the caller.
  return long_path_form(path_text((ec ? path : absolute).lexically_normal()));
}

std::int64_t get_free_space(const fs::path& path) {
  try {
    return platform::free_bytes(path);
  } catch (const fs::filesystem_error& error) {
    throw Error("Freier Speicherplatz nicht ermittelbar: " + path_text(path) + " (" + error.code().message() + ")");
  }
}

}  // namespace deckhort
