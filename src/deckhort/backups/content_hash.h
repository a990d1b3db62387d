#pragma once

// Content hashes for verified backups: XXH3 with 128 bits, fast enough to hash a file while it
// is copied and stable across systems, so a backup can be checked years later elsewhere.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace deckhort {

// The algorithm's name as the backup record stores it beside the hashes.
inline constexpr std::string_view HASH_ALGORITHM = "XXH3-128";

// Hashes data handed over piece by piece.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;

  void update(const void* data, std::size_t size);
  // 32 lower-case hex digits of the canonical (big-endian) digest, as `xxhsum -H2` prints it.
  std::string hex_digest() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The hex digest of a file's content. Throws deckhort::Error when the file cannot be read.
std::string hash_file(const std::filesystem::path& file);

// The hex digest of bytes in memory.
std::string hash_bytes(std::string_view bytes);

// How a backup record names a file in its `hashes`: the path relative to the backup's
// `VirtualDJ` folder with '/' between its parts, as valid UTF-8 (invalid bytes as U+FFFD).
std::string hash_key(const std::filesystem::path& relative);

}  // namespace deckhort
