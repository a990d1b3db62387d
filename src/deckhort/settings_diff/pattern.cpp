#include "deckhort/settings_diff/pattern.h"

#include <cstdint>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace deckhort {

namespace {

// Generous for real options (short values, simple patterns), yet small enough that a pattern
// with nested quantifiers gives up within milliseconds.
constexpr uint32_t MATCH_LIMIT = 1'000'000;
constexpr uint32_t DEPTH_LIMIT = 10'000;
constexpr PCRE2_SIZE HEAP_LIMIT_KIB = 16 * 1024;

}  // namespace

struct RulePattern::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;

  ~Compiled() {
    pcre2_match_context_free(context);
    pcre2_code_free(code);
  }
};

RulePattern::RulePattern(std::string source, std::shared_ptr<const Compiled> compiled)
    : source_(std::move(source)), compiled_(std::move(compiled)) {}

std::optional<RulePattern> RulePattern::compile(std::string_view pattern) {
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   PCRE2_CASELESS | PCRE2_UTF | PCRE2_UCP, &error_code, &error_offset, nullptr);
  if (!code) return std::nullopt;
  auto compiled = std::make_shared<Compiled>();
  compiled->code = code;
  // Without JIT support the interpreter does the same work, only slower.
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  compiled->context = pcre2_match_context_create(nullptr);
  pcre2_set_match_limit(compiled->context, MATCH_LIMIT);
  pcre2_set_depth_limit(compiled->context, DEPTH_LIMIT);
  pcre2_set_heap_limit(compiled->context, HEAP_LIMIT_KIB);
  return RulePattern(std::string(pattern), std::move(compiled));
}

bool RulePattern::search(std::string_view subject) const {
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled_->code, nullptr);
  if (!data) return false;
  const int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), 0, 0, data,
                             compiled_->context);
  pcre2_match_data_free(data);
  // Negative codes are no match, a limit reached, or a subject that is not valid UTF-8.
  return rc >= 0;
}

}  // namespace deckhort
