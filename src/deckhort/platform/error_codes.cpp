/*
 * Translates error codes from std::filesystem and the platform calls into a SystemFailure (POSIX
 * number, optional Windows code, message text), and from there into German reason texts or a
 * CopyFailure. Both failure_reason_text and copy_failure_from go through describe_error_code, so a
 * Windows code reaches them already mapped to an errno.
 */
#include "deckhort/platform/error_codes.h"

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

#include "deckhort/base/text.h"

namespace deckhort::platform {

namespace {

#ifdef _WIN32
// The errno value the C runtime would report for the common Windows codes, so that the SKIP
// text carries a POSIX number on every system.
int errno_for_windows_code(int code) {
  // Unlisted codes fall to EINVAL, which failure_reason_text has no case for, so they show the
  // system's own message; ERROR_SHARING_VIOLATION, for example, becomes EACCES and reads as keine
  // Berechtigung.
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_FILENAME_EXCED_RANGE:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    default:
      return EINVAL;
  }
}
#endif

}  // namespace

SystemFailure describe_error_code(const std::error_code& code) {
  SystemFailure failure;
  failure.text = code.message();
#ifdef _WIN32
  // Only system_category codes hold Windows numbers here; a generic_category code such as
  // std::errc::file_exists skips the table, keeps its value as the errno and leaves windows_code
  // empty.
  if (code.category() == std::system_category()) {
    failure.windows_code = code.value();
    failure.posix_errno = errno_for_windows_code(code.value());
    return failure;
  }
#endif
  // On other systems the value is taken as the errno, whatever its category.
  failure.posix_errno = code.value();
  return failure;
}

std::string failure_reason_text(const std::error_code& code) {
  // Dispatches on the mapped errno, so on Windows the German texts also cover the Windows codes
  // listed in the table.
  switch (describe_error_code(code).posix_errno) {
    case EACCES:
    case EPERM:
      return "keine Berechtigung";
    case EROFS:
      return "das Laufwerk ist schreibgeschützt";
    case ENOSPC:
      return "kein Platz mehr auf dem Laufwerk";
#ifdef EDQUOT
    case EDQUOT:
      return "das Speicherkontingent ist erschöpft";
#endif
    case ENOTDIR:
      return "ein Teil des Pfads ist eine Datei, kein Ordner";
    case EEXIST:
      return "eine Datei dieses Namens ist im Weg";
    case ENAMETOOLONG:
      return "der Pfad ist zu lang";
    case ENOENT:
      return "der Pfad wurde nicht gefunden";
    default:
      return code.message();
  }
}

CopyFailure copy_failure_from(const std::error_code& code, const std::filesystem::path& file) {
  SystemFailure failure = describe_error_code(code);
  std::string message = "Datei konnte nicht kopiert werden: " + path_text(file) + " (" + failure.text + ")";
  return CopyFailure(failure_kind_for_errno(failure.posix_errno), failure.posix_errno, failure.text,
                     failure.windows_code, std::move(message));
}

std::error_code last_system_error() {
#ifdef _WIN32
  // Must run right after the failed call, before anything else can overwrite the thread's last
  // error or errno.
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
#else
  return std::error_code(errno, std::generic_category());
#endif
}

}  // namespace deckhort::platform
