/*
 * Downloads one page with a libcurl easy handle. fetch_html checks the scheme, configures the
 * handle once and then loops through _perform, following redirects by hand. The callbacks share
 * one Transfer: they store body bytes, count every received byte and abort the transfer by setting
 * a flag. _perform turns those flags into German error messages. The finished body is returned as
 * UTF-8.
 */
#include "deckhort/options_catalog/http.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "deckhort/base/error.h"
#include "deckhort/options_catalog/curl_library.h"
#include "deckhort/base/text.h"

namespace deckhort::catalog_internal {

namespace {

using Clock = std::chrono::steady_clock;

// State shared by the body, header and progress callbacks for one request. restart() resets it
// before each hop, so a redirect response's body is discarded.
struct Transfer {
  std::string body;
  std::size_t max_body_bytes = 0;
  bool too_large = false;
  bool stalled = false;
  bool too_slow = false;
  Clock::time_point last_data;
  std::chrono::milliseconds timeout{};
  // Bytes (headers and body) received in the current window of `slow_window`.
  std::size_t min_bytes_per_second = 0;
  std::chrono::milliseconds slow_window{};
  Clock::time_point window_start;
  std::size_t window_bytes = 0;

  void received(std::size_t bytes) {
    last_data = Clock::now();
    window_bytes += bytes;
  }
  void restart() {
    body.clear();
    last_data = window_start = Clock::now();
    window_bytes = 0;
  }
  // True once a whole window went by with fewer bytes than the minimum rate asks for.
  bool trickles() {
    const auto now = Clock::now();
    if (now - window_start < slow_window) return false;
    const auto window_ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - window_start).count();
    // For example, with 1000 bytes per second and a 30 s window checked at 30200 ms: 20000 bytes
    // gives 20000000 < 30200000, so the server trickles. 40000 bytes passes, and a new window
    // starts.
    if (window_bytes * 1000 < min_bytes_per_second * static_cast<std::size_t>(window_ms)) return true;
    window_start = now;
    window_bytes = 0;
    return false;
  }
};

size_t _on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const size_t bytes = size * count;
  transfer->received(bytes);
  // The limit is checked before appending, so the stored body never exceeds max_body_bytes.
  if (transfer->body.size() + bytes > transfer->max_body_bytes) {
    transfer->too_large = true;
    return 0;  // makes libcurl abort the transfer
  }
  transfer->body.append(data, bytes);
  return bytes;
}

size_t _on_header(char* /*data*/, size_t size, size_t count, void* user) {
  // Header bytes only feed the stall timer and the rate window; their content is not kept.
  static_cast<Transfer*>(user)->received(size * count);
  return size * count;
}

// libcurl calls this about once a second even while nothing arrives.
int _on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  // This is the wait-for-data limit. CURLOPT_CONNECTTIMEOUT_MS covers only establishing the
  // connection.
  if (Clock::now() - transfer->last_data > transfer->timeout) {
    transfer->stalled = true;
    return 1;
  }
  if (transfer->trickles()) {
    transfer->too_slow = true;
    return 1;
  }
  return 0;
}

std::string _scheme(const std::string& url) {
  const auto colon = url.find("://");
  if (colon == std::string::npos) return {};
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return scheme;
}

std::string _seconds_text(std::chrono::milliseconds timeout) {
  const auto ms = timeout.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000);
  // A comma separates the tenths, and any finer part is cut off: 15000 ms gives "15", and 1550 ms
  // gives "1,5".
  return std::to_string(ms / 1000) + "," + std::to_string((ms % 1000) / 100);
}

std::string _size_text(std::size_t bytes) {
  constexpr std::size_t MIB = 1024 * 1024;
  // 33554432 gives "32 MiB", but 1000 gives "1000 Bytes".
  if (bytes % MIB == 0) return std::to_string(bytes / MIB) + " MiB";
  return std::to_string(bytes) + " Bytes";
}

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_library().easy_cleanup(handle); }
};

void _configure(CURL* curl, Transfer& transfer, const FetchOptions& options, char* error_buffer) {
  const auto setopt = curl_library().easy_setopt;
  const std::string agent(USER_AGENT);
  setopt(curl, CURLOPT_USERAGENT, agent.c_str());
  setopt(curl, CURLOPT_HTTPGET, 1L);
  // Redirects are followed by hand so that each hop's scheme can be checked.
  setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
#if LIBCURL_VERSION_NUM >= 0x075500
  setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
#else
  setopt(curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
  setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!options.ca_file.empty()) setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
  setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.timeout.count()));
  setopt(curl, CURLOPT_WRITEFUNCTION, _on_body);
  setopt(curl, CURLOPT_WRITEDATA, &transfer);
  setopt(curl, CURLOPT_HEADERFUNCTION, _on_header);
  setopt(curl, CURLOPT_HEADERDATA, &transfer);
  setopt(curl, CURLOPT_XFERINFOFUNCTION, _on_progress);
  setopt(curl, CURLOPT_XFERINFODATA, &transfer);
  setopt(curl, CURLOPT_NOPROGRESS, 0L);
  setopt(curl, CURLOPT_NOSIGNAL, 1L);
  setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
  // The body is stored as it comes: no Accept-Encoding is sent and nothing is decompressed.
  setopt(curl, CURLOPT_HTTP_CONTENT_DECODING, 0L);
}

// Runs one request; returns the status code, or throws with the reason.
long _perform(CURL* curl, const std::string& url, Transfer& transfer, const FetchOptions& options, char* error_buffer) {
  const CurlLibrary& library = curl_library();
  transfer.restart();
  // Cleared so that a message left over from an earlier hop is not reported for this one.
  error_buffer[0] = '\0';
  library.easy_setopt(curl, CURLOPT_URL, url.c_str());
  const CURLcode rc = library.easy_perform(curl);
  const std::string prefix = "Download von " + url + " fehlgeschlagen: ";
  // The flags are checked before rc because an abort from a callback yields only a generic libcurl
  // error. The flag names the actual reason.
  if (transfer.too_large) {
    throw Error(prefix + "die Antwort ist größer als " + _size_text(options.max_body_bytes));
  }
  if (transfer.stalled) {
    throw Error(prefix + _seconds_text(options.timeout) + " Sekunden lang keine Daten empfangen");
  }
  if (transfer.too_slow) {
    throw Error(prefix + "zu langsam, weniger als " + std::to_string(options.min_bytes_per_second) +
                " Bytes pro Sekunde über " + _seconds_text(options.slow_window) + " Sekunden");
  }
  if (rc != CURLE_OK) {
    // libcurl's detailed message is preferred, with the generic text for the code as the fallback.
    const std::string detail = error_buffer[0] != '\0' ? error_buffer : library.easy_strerror(rc);
    throw Error(prefix + detail);
  }
  long status = 0;
  library.easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

}  // namespace

std::string decode_page_bytes(std::string bytes) {
  if (is_valid_utf8(bytes)) return bytes;
  std::string text;
  text.reserve(bytes.size() * 2);
  // Each byte is taken as a Latin-1 code point and needs at most two UTF-8 bytes, hence the
  // reserve. For example, byte 0xE9 becomes C3 A9.
  for (const char byte : bytes) append_utf8(text, static_cast<unsigned char>(byte));
  return text;
}

std::string fetch_html(const std::string& url, const FetchOptions& options) {
  std::string current = url;
  std::string scheme = _scheme(current);
  if (scheme != "http" && scheme != "https") {
    throw Error("Download von \"" + current + "\" nicht möglich: nur http- und https-Adressen werden unterstützt");
  }
  const CurlLibrary& library = curl_library();
  const std::unique_ptr<CURL, CurlDeleter> curl(library.easy_init());
  if (!curl) throw Error("Download nicht möglich: libcurl ließ sich nicht starten");
  Transfer transfer;
  transfer.max_body_bytes = options.max_body_bytes;
  transfer.timeout = options.timeout;
  transfer.min_bytes_per_second = options.min_bytes_per_second;
  transfer.slow_window = options.slow_window;
  char error_buffer[CURL_ERROR_SIZE];
  _configure(curl.get(), transfer, options, error_buffer);

  for (int redirects = 0;; ++redirects) {
    const long status = _perform(curl.get(), current, transfer, options, error_buffer);
    char* location = nullptr;
    library.easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &location);
    // A 3xx status without a Location gives no redirect URL. It then falls through to the status
    // check and fails there.
    if (status >= 300 && status < 400 && location != nullptr) {
      const std::string next = location;
      const std::string next_scheme = _scheme(next);
      if (next_scheme != "http" && next_scheme != "https") {
        throw Error("Weiterleitung von " + current + " nach " + next + " abgelehnt: nur http und https sind erlaubt");
      }
      if (scheme == "https" && next_scheme == "http") {
        throw Error("Weiterleitung von " + current + " nach " + next + " abgelehnt: von https zurück auf http");
      }
      // The count is checked only after the target's scheme. With max_redirects 10, ten hops are
      // followed and an eleventh redirect throws.
      if (redirects >= options.max_redirects) {
        throw Error("Download von " + url + " fehlgeschlagen: mehr als " + std::to_string(options.max_redirects) +
                    " Weiterleitungen");
      }
      current = next;
      scheme = next_scheme;
      continue;
    }
    if (status < 200 || status > 299) {
      throw Error("Download von " + current + " fehlgeschlagen: HTTP-Status " + std::to_string(status));
    }
    // The body of the final 2xx response only.
    return decode_page_bytes(std::move(transfer.body));
  }
}

}  // namespace deckhort::catalog_internal
