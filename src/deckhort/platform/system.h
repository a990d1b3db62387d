#pragma once

// What the tool asks of the operating system besides files: where its executable lies, the
// machine's name, free disk space and the one registry value it reads.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace deckhort::platform {

// The running executable's file, links resolved. Throws deckhort::Error when the system cannot say.
std::filesystem::path executable_path();

// The host name as the system reports it (empty when it reports none).
std::string host_name();

// Free bytes of the volume holding the path: available to an unprivileged user, on Windows the
// volume's total free bytes. Throws std::filesystem::filesystem_error.
std::int64_t free_bytes(const std::filesystem::path& path);

// A text value under HKEY_CURRENT_USER, taken as it stands (no environment expansion). Absent on
// systems without a registry and for any failure (missing key or value, not a text).
std::optional<std::filesystem::path> read_current_user_registry_text(const std::wstring& key,
                                                                     const std::wstring& value);

}  // namespace deckhort::platform
