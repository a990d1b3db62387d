#pragma once

// A user-supplied regular expression of the rules file: compiled once, searched many times.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace deckhort {

// Case-insensitive, Unicode-aware, unanchored search. A search that runs into the engine's
// match, depth or memory limits (a catastrophic pattern such as "^(a+)+$" on a long value)
// counts as no match, so a rules file can never hang the program.
class RulePattern {
 public:
  // Absent when the text is not a valid pattern.
  static std::optional<RulePattern> compile(std::string_view pattern);

  bool search(std::string_view subject) const;
  const std::string& source() const { return source_; }

 private:
  struct Compiled;
  RulePattern(std::string source, std::shared_ptr<const Compiled> compiled);

  std::string source_;
  std::shared_ptr<const Compiled> compiled_;
};

}  // namespace deckhort
