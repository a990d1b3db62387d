#pragma once

// Turning a C++ exception into the texts the window shows: the short kind name, the
// "FATAL: kind('message')" entry, and the report of an unexpected error.

#include <exception>
#include <string>

namespace deckhort::app {

struct ErrorDescription {
  std::string kind;       // short name of the exception's type, e.g. "filesystem_error"
  std::string full_type;  // its full, demangled type name
  std::string message;    // what(), or a fixed text for exceptions that carry none
};

ErrorDescription describe_error(std::exception_ptr error);

// "filesystem_error('filesystem error: cannot copy: ...')"
std::string fatal_text(const ErrorDescription& error);

// Several lines: where the error came from (`origin`, e.g. the operation that was running)
// and then its type and message.
std::string error_trace(const ErrorDescription& error, const std::string& origin);

}  // namespace deckhort::app
