#pragma once

// The failure of copying one file, with what the SKIP text and the classification need.

#include <optional>
#include <string>

#include "deckhort/base/error.h"

namespace deckhort {

class CopyFailure : public Error {
 public:
  // `kind` is a short identifier of the failure's class ("PermissionError", "OSError", ...),
  // `posix_errno` 0 when the failure carries only a text, `windows_code` the Windows system
  // error code when the system reported one.
  CopyFailure(std::string kind, int posix_errno, std::string text, std::optional<int> windows_code,
              std::string user_message);

  const std::string& kind() const { return kind_; }
  int posix_errno() const { return errno_; }
  const std::string& text() const { return text_; }
  std::optional<int> windows_code() const { return windows_code_; }

  // "PermissionError(13, 'Permission denied')", or "OSError('text')" without an errno.
  std::string describe() const;

 private:
  std::string kind_;
  int errno_;
  std::string text_;
  std::optional<int> windows_code_;
};

// The short kind name for an errno value: PermissionError, FileNotFoundError, ... or OSError.
std::string failure_kind_for_errno(int posix_errno);

// The reason code of a failed copy: LONG_NAME/LONG_PATH for Windows errors 206 and 123 (by the
// source's file name: more than 240 code points is LONG_NAME), ACCESS_DENIED for 5,
// PATH_NOT_FOUND for 3, COPY_FAIL for anything else and for a failure without a Windows code.
std::string classify_copy_failure(std::optional<int> windows_code, std::string_view source_file_name);

}  // namespace deckhort
