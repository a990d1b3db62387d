#pragma once

// libcurl, loaded when the first download starts instead of when the program starts. Its chain
// of TLS, Kerberos and LDAP libraries cost every start of deckhort-cli about 16 ms, three times
// the rest of its start, and only a catalog update downloads anything. On Windows libcurl is
// built into the program and used directly.

#include <curl/curl.h>

namespace deckhort::catalog_internal {

// The calls the download makes, with libcurl's own signatures.
struct CurlLibrary {
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_easy_cleanup) easy_cleanup;
};

// libcurl, loaded and globally initialised on the first call. Throws Error (German) when the
// system has no libcurl or it lacks one of the calls.
const CurlLibrary& curl_library();

}  // namespace deckhort::catalog_internal
