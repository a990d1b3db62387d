#pragma once

// Turns the system's reports of a failed file operation into what the copy engine records:
// the POSIX error number, the Windows system error code (absent on other systems) and the
// system's message text.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "deckhort/platform/copy_failure.h"

namespace deckhort::platform {

struct SystemFailure {
  int posix_errno = 0;
  std::optional<int> windows_code;
  std::string text;
};

// An error code from std::filesystem or from the platform seams.
SystemFailure describe_error_code(const std::error_code& code);

// Why a file or folder could not be made or written, in German for the usual causes (no
// permission, a read-only or full drive, a file in the way, a path too long); the system's own
// text for the others.
std::string failure_reason_text(const std::error_code& code);

// A CopyFailure for the error code, naming `file` in its user message.
CopyFailure copy_failure_from(const std::error_code& code, const std::filesystem::path& file);

// The error code of the last failed system call on this thread (errno, or GetLastError on Windows).
std::error_code last_system_error();

}  // namespace deckhort::platform
