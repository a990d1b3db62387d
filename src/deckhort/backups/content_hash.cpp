/*
 * Hashes file and memory contents with 128-bit XXH3 through ContentHasher, and turns a
 * backup-relative path into the text key a record stores it under. The escaped form writes each
 * byte that is not part of a valid UTF-8 sequence, and every '%', as "%XX", so unescaped_key gives
 * the exact bytes back; the lossy form uses displayable. hash_file streams a file through one
 * reused buffer per thread.
 */
#include "deckhort/backups/content_hash.h"

#include <array>
#include <fstream>
#include <vector>

// The implementation comes with the header: nothing to link, on any system.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"

namespace deckhort {

namespace {

// Bytes per read in hash_file: 1 MiB.
constexpr std::size_t READ_CHUNK = 1 << 20;

}  // namespace

// Keeps the xxhash state type out of the header, which only declares State.
struct ContentHasher::State {
  XXH3_state_t xxh3;
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) { XXH3_128bits_reset(&state_->xxh3); }

ContentHasher::~ContentHasher() = default;

void ContentHasher::update(const void* data, std::size_t size) { XXH3_128bits_update(&state_->xxh3, data, size); }

std::string ContentHasher::hex_digest() const {
  XXH128_canonical_t canonical;
  XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state_->xxh3));
  static constexpr std::array<char, 16> DIGITS{'0', '1', '2', '3', '4', '5', '6', '7',
                                               '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
  std::string text;
  text.reserve(sizeof(canonical.digest) * 2);
  // Each digest byte gives two digits, high nibble first: 0x3f becomes "3f".
  for (const unsigned char byte : canonical.digest) {
    text.push_back(DIGITS[byte >> 4]);
    text.push_back(DIGITS[byte & 0x0f]);
  }
  return text;
}

std::string hash_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error("Datei konnte nicht gelesen werden: " + path_text(file));
  ContentHasher hasher;
  // One buffer per thread for every file: a verified backup hashes thousands of small files,
  // and a fresh megabyte for each would cost more than reading them.
  static thread_local std::vector<char> buffer(READ_CHUNK);
  // The last read usually stops short and sets eof and fail; gcount still gives the bytes it got,
  // so they are hashed before the loop ends. An empty file hashes no bytes at all.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    hasher.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  // Reaching the end leaves only eof and fail set; bad marks a real read error.
  if (in.bad()) throw Error("Datei konnte nicht gelesen werden: " + path_text(file));
  return hasher.hex_digest();
}

namespace {

// The length of the valid UTF-8 sequence that starts at `pos`; 0 when the byte there starts none.
std::size_t valid_sequence_length(std::string_view text, std::size_t pos) {
  const auto lead = static_cast<unsigned char>(text[pos]);
  // The lead byte gives the length: 0xC3 has 0x6 in its top three bits, so 2. A continuation byte
  // or 0xF8 and above gives 0.
  const std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 0;
  if (length == 0 || pos + length > text.size()) return 0;
  return is_valid_utf8(text.substr(pos, length)) ? length : 0;
}

void append_escaped_byte(std::string& out, unsigned char byte) {
  constexpr char HEX[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(HEX[byte >> 4]);
  out.push_back(HEX[byte & 0xF]);
}

std::string escaped_key(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t length = valid_sequence_length(text, pos);
    // '%' is escaped although it is valid UTF-8, so a literal "%41" in a name becomes "%2541" and
    // never reads back as 'A'.
    if (length == 0 || text[pos] == '%') {
      append_escaped_byte(out, static_cast<unsigned char>(text[pos]));
      ++pos;
    } else {
      out.append(text.substr(pos, length));
      pos += length;
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string unescaped_key(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (std::size_t pos = 0; pos < key.size(); ++pos) {
    // Only a '%' with two upper-case hex digits after it is decoded: "%FF" gives byte 0xFF, while
    // "%ff" or a '%' at the end stays as it is.
    const int high = key[pos] == '%' && pos + 2 < key.size() ? hex_value(key[pos + 1]) : -1;
    const int low = high >= 0 ? hex_value(key[pos + 2]) : -1;
    if (low < 0) {
      out.push_back(key[pos]);
      continue;
    }
    out.push_back(static_cast<char>(high * 16 + low));
    pos += 2;
  }
  return out;
}

}  // namespace

std::string hash_key(const std::filesystem::path& relative, HashKeyForm form) {
  std::string text = path_text(relative);
#ifdef _WIN32
  // Windows names separate parts with '\\'; turning them into '/' gives the key another system
  // computes for the same file.
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
#endif
  return form == HashKeyForm::escaped ? escaped_key(text) : displayable(text);
}

std::string hash_key_display(std::string_view key, HashKeyForm form) {
  return displayable(form == HashKeyForm::escaped ? unescaped_key(key) : std::string(key));
}

std::string hash_bytes(std::string_view bytes) {
  ContentHasher hasher;
  hasher.update(bytes.data(), bytes.size());
  return hasher.hex_digest();
}

}  // namespace deckhort
