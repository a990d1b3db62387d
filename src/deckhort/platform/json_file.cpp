#include "deckhort/platform/json_file.h"

#include "deckhort/base/error.h"
#include "deckhort/platform/file_io.h"
#include "deckhort/base/text.h"

namespace deckhort {

namespace {

template <typename Json>
Json parse_checked(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    throw Error("Ungültiges JSON: Datei beginnt mit einer Byte-Order-Mark (BOM)");
  }
  if (!is_valid_utf8(text)) {
    throw Error("Ungültiges JSON: kein gültiges UTF-8");
  }
  // A value nested thousands deep would overflow the stack when it is copied or printed.
  constexpr int MAX_DEPTH = 512;
  const auto limit_depth = [](int depth, nlohmann::json::parse_event_t, Json&) {
    if (depth > MAX_DEPTH) {
      throw Error("Ungültiges JSON: mehr als " + std::to_string(MAX_DEPTH) + " Ebenen verschachtelt");
    }
    return true;
  };
  try {
    return Json::parse(text, limit_depth);
  } catch (const nlohmann::json::exception& e) {
    // Syntax errors, and numbers too large for a double (out_of_range), which are no less invalid.
    throw Error(std::string("Ungültiges JSON: ") + e.what());
  }
}

}  // namespace

ordered_json parse_json_text(std::string_view text) { return parse_checked<ordered_json>(text); }

nlohmann::json parse_json_text_sorted(std::string_view text) { return parse_checked<nlohmann::json>(text); }

ordered_json read_json_file(const std::filesystem::path& file) {
  const std::string bytes = read_file_bytes(file);
  try {
    return parse_json_text(bytes);
  } catch (const Error& e) {
    throw Error(path_text(file) + ": " + e.what());
  }
}

std::string to_json_text(const ordered_json& value) {
  return with_platform_line_ends(value.dump(2, ' ', false, nlohmann::json::error_handler_t::strict));
}

}  // namespace deckhort
