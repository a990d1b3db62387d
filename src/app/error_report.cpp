/*
 * Turns an exception_ptr into its message and its type name, demangled through the C++ ABI, in a
 * full and a short form. It then formats those into the one-line fatal entry and the several-line
 * trace.
 */
#include "app/error_report.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace deckhort::app {

namespace {

std::string demangle(const char* name) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, hence free as the deleter. On failure the status is
  // nonzero and the mangled name is returned as it came.
  std::unique_ptr<char, void (*)(void*)> readable(abi::__cxa_demangle(name, nullptr, nullptr, &status), std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

// "std::filesystem::__cxx11::filesystem_error" -> "filesystem_error"; template arguments are
// left out of the search so that "a::b<c::d>" gives "b<c::d>".
std::string short_name(const std::string& full) {
  const auto template_start = full.find('<');
  const auto search_end = template_start == std::string::npos ? full.size() : template_start;
  // rfind from search_end finds the last "::" before any template arguments. In "a::b<c::d>" the
  // '<' is at 4, so the "::" at 1 is found and "b<c::d>" remains.
  const auto separator = full.rfind("::", search_end);
  return separator == std::string::npos ? full : full.substr(separator + 2);
}

}  // namespace

ErrorDescription describe_error(std::exception_ptr error) {
  ErrorDescription description;
  const std::type_info* type = nullptr;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    type = &typeid(e);
    description.message = e.what();
  } catch (...) {
    // For a thrown value that is not a std::exception the ABI still reports its type; a null
    // result becomes "unknown" below.
    type = abi::__cxa_current_exception_type();
    description.message = "Unbekannter Fehler";
  }
  description.full_type = type != nullptr ? demangle(type->name()) : std::string("unknown");
  description.kind = short_name(description.full_type);
  return description;
}

std::string fatal_text(const ErrorDescription& error) { return error.kind + "('" + error.message + "')"; }

std::string error_trace(const ErrorDescription& error, const std::string& origin) {
  return "Traceback:\n  " + origin + "\n" + error.full_type + ": " + error.message;
}

}  // namespace deckhort::app
