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

// How a backup record names its files in `hashes`: the path relative to the backup's
// `VirtualDJ` folder with '/' between its parts, as valid UTF-8.
enum class HashKeyForm {
  // Every byte that is not part of valid UTF-8 as "%XX" (two upper-case hex digits), and "%"
  // itself as "%25": each name has a key of its own, and the key gives the name back.
  escaped,
  // Records written before names were kept reversibly: invalid bytes as U+FFFD, so names that
  // differ only there share one key.
  lossy,
};

// The value of the record's member `hash_keys` for HashKeyForm::escaped; older records have no
// such member.
inline constexpr std::string_view ESCAPED_HASH_KEYS = "escaped";

std::string hash_key(const std::filesystem::path& relative, HashKeyForm form = HashKeyForm::escaped);

// The name a key stands for, fit to show (invalid bytes as U+FFFD).
std::string hash_key_display(std::string_view key, HashKeyForm form);

}  // namespace deckhort
