#pragma once

// A thin wrapper over PCRE2 (UTF + UCP, JIT where available) for the page parser's fixed
// patterns. Patterns are compiled once and shared; each search brings its own match state.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct pcre2_real_code_8;
struct pcre2_real_match_data_8;
struct pcre2_real_match_context_8;

namespace deckhort::catalog_internal {

// `\s` of Deckhort's whitespace set. PCRE2's own `\s` in UCP mode lacks U+001C..U+001F.
inline constexpr std::string_view WS =
    "[\\t-\\r\\x{1C}-\\x{20}\\x{85}\\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}"
    "\\x{202F}\\x{205F}\\x{3000}]";

enum RegexFlags : std::uint32_t {
  REGEX_PLAIN = 0,
  REGEX_CASELESS = 1,
  REGEX_DOTALL = 2,
};

class Regex;

// The offsets of one match: group 0 is the whole match; an unset group is {npos, npos}.
class RegexMatch {
 public:
  explicit RegexMatch(const Regex& regex);
  ~RegexMatch();
  RegexMatch(const RegexMatch&) = delete;
  RegexMatch& operator=(const RegexMatch&) = delete;

  // Searches `subject` (valid UTF-8) from byte offset `start`; false when nothing matches.
  bool find(std::string_view subject, std::size_t start);

  std::size_t begin(int group = 0) const;
  std::size_t end(int group = 0) const;
  std::string_view group(std::string_view subject, int group) const;

 private:
  const Regex& regex_;
  pcre2_real_match_data_8* data_;
};

class Regex {
 public:
  Regex(std::string_view pattern, std::uint32_t flags);
  ~Regex();
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  // Replaces every non-overlapping match, left to right, without rescanning replaced text.
  std::string replace_all(std::string_view subject, std::string_view replacement) const;

 private:
  friend class RegexMatch;
  pcre2_real_code_8* code_;
  pcre2_real_match_context_8* context_;
};

}  // namespace deckhort::catalog_internal
