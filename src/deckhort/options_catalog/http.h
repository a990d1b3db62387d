#pragma once

// The download of the options list page over HTTP(S) with libcurl.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace deckhort::catalog_internal {

inline constexpr std::string_view USER_AGENT = "deckhort/0.1 (+libcurl)";

struct FetchOptions {
  // Limit for establishing the connection and for every wait for data.
  std::chrono::milliseconds timeout{std::chrono::seconds(15)};
  // A server that trickles (fewer bytes than this rate over a whole window) is given up on,
  // so that one byte a second cannot keep the download going for ever.
  std::size_t min_bytes_per_second = 1000;
  std::chrono::milliseconds slow_window{std::chrono::seconds(30)};
  // Extra trusted certificates (PEM); empty: the system's store only. Tests use it.
  std::string ca_file;
  std::size_t max_body_bytes = std::size_t{32} * 1024 * 1024;
  int max_redirects = 10;
};

// One GET of the address; follows redirects only to http/https, never from https down to http.
// Returns the body as UTF-8 text (bytes that are not UTF-8 are read as Latin-1). Throws
// deckhort::Error with the reason on any failure, a status outside 200..299 included.
std::string fetch_html(const std::string& url, const FetchOptions& options = {});

// UTF-8 as it stands; anything else read as Latin-1, one character per byte.
std::string decode_page_bytes(std::string bytes);

}  // namespace deckhort::catalog_internal
