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

constexpr std::size_t READ_CHUNK = 1 << 20;

}  // namespace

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
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    hasher.update(buffer.data(), static_cast<std::size_t>(in.gcount()));
  }
  if (in.bad()) throw Error("Datei konnte nicht gelesen werden: " + path_text(file));
  return hasher.hex_digest();
}

std::string hash_key(const std::filesystem::path& relative) {
  std::string text = path_text(relative);
#ifdef _WIN32
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
#endif
  return displayable(text);
}

std::string hash_bytes(std::string_view bytes) {
  ContentHasher hasher;
  hasher.update(bytes.data(), bytes.size());
  return hasher.hex_digest();
}

}  // namespace deckhort
