/*
 * Carries one failed file copy as an Error holding its kind name, errno, system text and optional
 * Windows code. It also maps errno values to kind names and Windows codes to reason codes.
 */
#include "deckhort/platform/copy_failure.h"

#include <cerrno>
#include <utility>

#include "deckhort/base/text.h"

namespace deckhort {

namespace {

// Windows system error codes that decide the reason of a failed copy.
constexpr int WINDOWS_ERROR_ACCESS_DENIED = 5;
constexpr int WINDOWS_ERROR_PATH_NOT_FOUND = 3;
constexpr int WINDOWS_ERROR_INVALID_NAME = 123;
constexpr int WINDOWS_ERROR_FILENAME_EXCED_RANGE = 206;

// Longest file name (in code points) that counts as a long path rather than a long name.
constexpr std::size_t LONG_NAME_LIMIT = 240;

}  // namespace

CopyFailure::CopyFailure(std::string kind, int posix_errno, std::string text, std::optional<int> windows_code,
                         std::string user_message)
    : Error(std::move(user_message)),
      kind_(std::move(kind)),
      errno_(posix_errno),
      text_(std::move(text)),
      windows_code_(windows_code) {}

std::string CopyFailure::describe() const {
  // With no errno the number is left out: kind "OSError" with text "x" gives OSError('x').
  if (errno_ == 0) return kind_ + "('" + text_ + "')";
  return kind_ + "(" + std::to_string(errno_) + ", '" + text_ + "')";
}

std::string failure_kind_for_errno(int posix_errno) {
  // EACCES and EPERM share PermissionError; any errno not listed here, 0 included, gives OSError.
  switch (posix_errno) {
    case EACCES:
    case EPERM:
      return "PermissionError";
    case ENOENT:
      return "FileNotFoundError";
    case EEXIST:
      return "FileExistsError";
    case EISDIR:
      return "IsADirectoryError";
    case ENOTDIR:
      return "NotADirectoryError";
    case EINTR:
      return "InterruptedError";
    default:
      return "OSError";
  }
}

std::string classify_copy_failure(std::optional<int> windows_code, std::string_view source_file_name) {
  // A failure that reported no Windows code is COPY_FAIL, whatever its errno.
  if (!windows_code) return "COPY_FAIL";
  switch (*windows_code) {
    case WINDOWS_ERROR_FILENAME_EXCED_RANGE:
    case WINDOWS_ERROR_INVALID_NAME:
      // Both codes can mean an overlong name or an overlong path, so the source name's length
      // decides: a 250-code-point name gives LONG_NAME, a 30-code-point one LONG_PATH.
      return code_point_count(source_file_name) > LONG_NAME_LIMIT ? "LONG_NAME" : "LONG_PATH";
    case WINDOWS_ERROR_ACCESS_DENIED:
      return "ACCESS_DENIED";
    case WINDOWS_ERROR_PATH_NOT_FOUND:
      return "PATH_NOT_FOUND";
    default:
      return "COPY_FAIL";
  }
}

}  // namespace deckhort
