#include "deckhort/options_catalog/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include "deckhort/base/error.h"

namespace deckhort::catalog_internal {

namespace {

std::string _pcre2_message(int code) {
  PCRE2_UCHAR buffer[256];
  pcre2_get_error_message(code, buffer, sizeof buffer);
  return reinterpret_cast<const char*>(buffer);
}

}  // namespace

Regex::Regex(std::string_view pattern, std::uint32_t flags) {
  std::uint32_t options = PCRE2_UTF | PCRE2_UCP;
  if (flags & REGEX_CASELESS) options |= PCRE2_CASELESS;
  if (flags & REGEX_DOTALL) options |= PCRE2_DOTALL;
  pcre2_compile_context* context = pcre2_compile_context_create(nullptr);
  // "." and "$" treat only the line feed as a line end, whatever PCRE2 was built with.
  pcre2_set_newline(context, PCRE2_NEWLINE_LF);
  int error = 0;
  PCRE2_SIZE offset = 0;
  code_ =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), options, &error, &offset, context);
  pcre2_compile_context_free(context);
  if (code_ == nullptr) {
    throw Error("Regulärer Ausdruck ungültig: " + _pcre2_message(error));
  }
  // Without JIT support PCRE2 still matches, only slower.
  pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  // The patterns are fixed and never backtrack badly, but a lazy repetition steps once per
  // character: PCRE2's default limit would fail a heading left open on a page of 10 MB, where
  // an open tag must only make the heading not match.
  context_ = pcre2_match_context_create(nullptr);
  if (context_ == nullptr) {
    pcre2_code_free(code_);
    throw Error("Kein Speicher für den regulären Ausdruck");
  }
  pcre2_set_match_limit(context_, UINT32_MAX);
  pcre2_set_depth_limit(context_, UINT32_MAX);
  pcre2_set_heap_limit(context_, UINT32_MAX);
}

Regex::~Regex() {
  pcre2_match_context_free(context_);
  pcre2_code_free(code_);
}

std::string Regex::replace_all(std::string_view subject, std::string_view replacement) const {
  std::string out;
  out.reserve(subject.size());
  RegexMatch match(*this);
  std::size_t pos = 0;
  while (pos <= subject.size() && match.find(subject, pos)) {
    out.append(subject.substr(pos, match.begin() - pos));
    out.append(replacement);
    if (match.end() == match.begin()) {
      // An empty match: keep the next character and go on after it.
      if (match.end() >= subject.size()) {
        pos = subject.size() + 1;
        break;
      }
      std::size_t next = match.end() + 1;
      while (next < subject.size() && (static_cast<unsigned char>(subject[next]) & 0xC0u) == 0x80u) ++next;
      out.append(subject.substr(match.end(), next - match.end()));
      pos = next;
    } else {
      pos = match.end();
    }
  }
  if (pos < subject.size()) out.append(subject.substr(pos));
  return out;
}

RegexMatch::RegexMatch(const Regex& regex)
    : regex_(regex), data_(pcre2_match_data_create_from_pattern(regex.code_, nullptr)) {
  if (data_ == nullptr) throw Error("Kein Speicher für den regulären Ausdruck");
}

RegexMatch::~RegexMatch() { pcre2_match_data_free(data_); }

bool RegexMatch::find(std::string_view subject, std::size_t start) {
  const int rc = pcre2_match(regex_.code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start,
                             PCRE2_NO_UTF_CHECK, data_, regex_.context_);
  if (rc == PCRE2_ERROR_NOMATCH) return false;
  if (rc < 0) throw Error("Fehler beim Durchsuchen der Seite: " + _pcre2_message(rc));
  return true;
}

std::size_t RegexMatch::begin(int group) const { return pcre2_get_ovector_pointer(data_)[2 * group]; }

std::size_t RegexMatch::end(int group) const { return pcre2_get_ovector_pointer(data_)[2 * group + 1]; }

std::string_view RegexMatch::group(std::string_view subject, int group) const {
  const std::size_t b = begin(group);
  if (b == PCRE2_UNSET) return {};
  return subject.substr(b, end(group) - b);
}

}  // namespace deckhort::catalog_internal
