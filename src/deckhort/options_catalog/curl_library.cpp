#include "deckhort/options_catalog/curl_library.h"

#include <mutex>
#include <optional>
#include <string>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include "deckhort/base/error.h"

namespace deckhort::catalog_internal {

namespace {

#ifdef _WIN32

CurlLibrary load() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  return {curl_easy_init, curl_easy_setopt, curl_easy_perform, curl_easy_getinfo, curl_easy_strerror,
          curl_easy_cleanup};
}

#else

// The name the build linked against since libcurl 7.16: its ABI has kept this number since.
constexpr const char* LIBRARY_NAME = "libcurl.so.4";

// Never closed: libcurl keeps global state until the process ends.
void* open_library() {
  void* handle = ::dlopen(LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = ::dlerror();
    throw Error(std::string("Download nicht möglich: ") + LIBRARY_NAME + " ließ sich nicht laden (" +
                (reason != nullptr ? reason : "unbekannter Grund") + ")");
  }
  return handle;
}

template <typename Function>
void resolve(void* handle, const char* name, Function& function) {
  void* symbol = ::dlsym(handle, name);
  if (symbol == nullptr) {
    throw Error(std::string("Download nicht möglich: ") + LIBRARY_NAME + " kennt " + name + " nicht");
  }
  function = reinterpret_cast<Function>(symbol);
}

CurlLibrary load() {
  void* handle = open_library();
  CurlLibrary library{};
  resolve(handle, "curl_easy_init", library.easy_init);
  resolve(handle, "curl_easy_setopt", library.easy_setopt);
  resolve(handle, "curl_easy_perform", library.easy_perform);
  resolve(handle, "curl_easy_getinfo", library.easy_getinfo);
  resolve(handle, "curl_easy_strerror", library.easy_strerror);
  resolve(handle, "curl_easy_cleanup", library.easy_cleanup);
  decltype(&curl_global_init) init = nullptr;
  resolve(handle, "curl_global_init", init);
  init(CURL_GLOBAL_DEFAULT);
  return library;
}

#endif

}  // namespace

const CurlLibrary& curl_library() {
  // A failed load is tried again by the next download: the message tells the user what to install.
  static std::mutex mutex;
  static std::optional<CurlLibrary> library;
  const std::lock_guard lock(mutex);
  if (!library) library = load();
  return *library;
}

}  // namespace deckhort::catalog_internal
