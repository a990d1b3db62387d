/*
 * Finds the VirtualDJ home folder by gathering candidate paths in a fixed order and returning the
 * first that the lookup reports as a folder. VdjLookup bundles three callables (registry value,
 * environment variable, folder test). system() wires them to the real system, while callers can
 * pass made-up ones. An exception from the registry read or the folder test counts as no
 * candidate. If none qualifies, VdjFolderNotFound is thrown.
 */
#include "deckhort/platform/vdj_paths.h"

#include <cstdlib>
#include <vector>

#include "deckhort/platform/system.h"
#include "deckhort/base/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// The variable's value as a path when it is set and not empty.
std::optional<fs::path> _env_path(const VdjLookup& lookup, const std::string& name) {
  std::optional<std::string> value = lookup.environment(name);
  // A set but empty variable counts as unset, so no relative candidate such as "VirtualDJ" is ever
  // tried.
  if (!value || value->empty()) return std::nullopt;
  return path_from_utf8(*value);
}

bool qualifies(const VdjLookup& lookup, const fs::path& candidate) {
  try {
    return lookup.is_folder(candidate);
  } catch (const std::exception&) {
    return false;
  }
}

std::optional<std::string> read_environment(const std::string& name) {
#ifdef _WIN32
  // The wide form keeps names outside the active code page intact.
  const std::wstring wide_name = path_from_utf8(name).native();
  // Without a buffer the call returns the size needed, terminator included; zero here means the
  // variable is not set.
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  // On success the second call returns the length without the terminator, so the resize drops it.
  value.resize(length);
  return path_text(fs::path(value));
#else
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

}  // namespace

VdjLookup VdjLookup::system() {
  VdjLookup lookup;
  lookup.registry_home_folder = [] {
    return platform::read_current_user_registry_text(L"Software\\VirtualDJ", L"HomeFolder");
  };
  lookup.environment = read_environment;
  lookup.is_folder = [](const fs::path& path) { return fs::is_directory(path); };
  return lookup;
}

fs::path find_vdj_homefolder() { return find_vdj_homefolder(VdjLookup::system()); }

fs::path find_vdj_homefolder(const VdjLookup& lookup) {
  std::vector<fs::path> candidates;
  try {
    if (std::optional<fs::path> registered = lookup.registry_home_folder()) candidates.push_back(*registered);
  } catch (const std::exception&) {
    // No registry, or an unreadable value: the per-user locations follow.
  }
  if (auto local = _env_path(lookup, "LOCALAPPDATA")) candidates.push_back(*local / "VirtualDJ");
  if (auto profile = _env_path(lookup, "USERPROFILE")) {
    candidates.push_back(*profile / "Documents" / "VirtualDJ");
    // Both the English and the German name of the documents folder are tried.
    candidates.push_back(*profile / "Dokumente" / "VirtualDJ");
  }
  if (auto roaming = _env_path(lookup, "APPDATA")) candidates.push_back(*roaming / "VirtualDJ");
  // VirtualDJ's folders on macOS, where none of the above exists.
  if (auto home = _env_path(lookup, "HOME")) {
    candidates.push_back(*home / "Documents" / "VirtualDJ");
    candidates.push_back(*home / "Library" / "Application Support" / "VirtualDJ");
  }
  for (const fs::path& candidate : candidates) {
    // Order decides: if the registered folder exists, no environment path is checked.
    if (qualifies(lookup, candidate)) return candidate;
  }
  throw VdjFolderNotFound();
}

std::string get_computer_name() {
  // An empty COMPUTERNAME falls through to the host name, and an empty host name falls through to
  // "PC".
  if (std::optional<std::string> name = read_environment("COMPUTERNAME"); name && !name->empty()) return *name;
  std::string node = platform::host_name();
  return node.empty() ? "PC" : node;
}

}  // namespace deckhort
