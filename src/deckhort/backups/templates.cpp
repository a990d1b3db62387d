/*
 * Lists and saves migration templates, one JSON object file each in a single folder. Loading makes
 * the folder when missing, collects names ending in ".json", sorts them by a key that ignores case
 * on Windows, and reads each file, silently dropping any that fail to parse or hold a field of the
 * wrong kind. Saving turns the template's name into a file name through template_safe_name and
 * writes the whole object in one atomic write, so two names that reduce to the same safe name
 * share one file and the later save replaces the earlier.
 */
#include "deckhort/backups/templates.h"

#include <algorithm>
#include <optional>

#include <utf8proc.h>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/file_io.h"
#include "deckhort/platform/paths.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view TEMPLATE_EXTENSION = ".json";

// Letters of every kind and numbers of every kind count; marks, punctuation and symbols do not, so
// a combining accent or an emoji is dropped from a safe name.
bool is_letter_or_digit(char32_t c) {
  const utf8proc_category_t category = utf8proc_category(static_cast<utf8proc_int32_t>(c));
  switch (category) {
    case UTF8PROC_CATEGORY_LU:
    case UTF8PROC_CATEGORY_LL:
    case UTF8PROC_CATEGORY_LT:
    case UTF8PROC_CATEGORY_LM:
    case UTF8PROC_CATEGORY_LO:
    case UTF8PROC_CATEGORY_ND:
    case UTF8PROC_CATEGORY_NL:
    case UTF8PROC_CATEGORY_NO:
      return true;
    default:
      return false;
  }
}

// Only A to Z change; bytes of multibyte UTF-8 characters stay as they are, which is enough for
// the ASCII extension test.
std::string ascii_lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return text;
}

// The sort key of a file name: Windows compares names without regard to case.
std::string sort_key(const std::string& name) {
  // Off Windows the order is plain byte order, so "B.json" sorts before "a.json"; on Windows each
  // code point is lowercased before comparing.
  if (!is_windows()) return name;
  return u32_to_utf8([&] {
    std::u32string text = utf8_to_u32(name);
    for (char32_t& c : text) c = static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(c)));
    return text;
  }());
}

// Names matched by the pattern "*.json", whose star matches any run of characters, a leading
// dot included; on Windows the extension is matched without regard to case.
bool matches_template_pattern(const std::string& name) {
  const std::string compared = is_windows() ? ascii_lower(name) : name;
  // A file named just ".json" matches as well, its star matching nothing.
  return compared.size() >= TEMPLATE_EXTENSION.size() && compared.ends_with(TEMPLATE_EXTENSION);
}

std::vector<std::string> string_list(const ordered_json& object, const char* key) {
  std::vector<std::string> values;
  if (!object.contains(key)) return values;
  // Any element that is not a string throws here; read_template catches it, so such a file is no
  // template.
  for (const ordered_json& element : object.at(key)) values.push_back(element.get<std::string>());
  return values;
}

// Reads one template; a value of another kind than the format gives makes the file no template.
std::optional<MigrationTemplate> read_template(const fs::path& file) {
  try {
    const ordered_json object = read_json_file(file);
    if (!object.is_object()) return std::nullopt;
    MigrationTemplate tpl;
    // A missing name falls back to the file's stem; a name that is not a string throws and drops
    // the file.
    tpl.name = object.contains("name") ? object.at("name").get<std::string>() : path_text(file.stem());
    tpl.folder_mode = object.contains("folder_mode") ? object.at("folder_mode").get<std::string>() : "recommended";
    // Both lists are checked for being arrays before string_list walks them.
    if (object.contains("include_folders") && !object.at("include_folders").is_array()) return std::nullopt;
    if (object.contains("exclude_folders") && !object.at("exclude_folders").is_array()) return std::nullopt;
    tpl.include_folders = string_list(object, "include_folders");
    tpl.exclude_folders = string_list(object, "exclude_folders");
    // Without the key the default empty object stays.
    if (object.contains("settings_selection")) {
      if (!object.at("settings_selection").is_object()) return std::nullopt;
      tpl.settings_selection = object.at("settings_selection");
    }
    return tpl;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Example: "  Mein Set! 2 " keeps "  Mein Set 2 ", is trimmed to "Mein Set 2" and becomes
// "Mein_Set_2"; a name of only blanks or punctuation gives "template".
std::string template_safe_name(const std::string& name) {
  std::u32string kept;
  for (char32_t c : utf8_to_u32(name)) {
    if (c == U'-' || c == U'_' || c == U' ' || is_letter_or_digit(c)) kept.push_back(c);
  }
  const std::size_t first = kept.find_first_not_of(U' ');
  if (first == std::u32string::npos) return "template";
  const std::size_t last = kept.find_last_not_of(U' ');
  std::u32string trimmed = kept.substr(first, last - first + 1);
  std::replace(trimmed.begin(), trimmed.end(), U' ', U'_');
  return u32_to_utf8(trimmed);
}

TemplateListing load_templates(const fs::path& templates_dir) {
  // Making the folder first means a missing folder lists as empty instead of failing.
  if (const std::error_code error = create_folders(templates_dir)) {
    return {Result::failure(folder_not_made_message(templates_dir, error)), {}};
  }
  std::vector<std::pair<std::string, fs::path>> files;
  std::error_code error;
  // The loop ends at the first listing error, and the check below then discards everything
  // gathered so far.
  for (fs::directory_iterator it(templates_dir, error), end; !error && it != end; it.increment(error)) {
    const std::string name = path_text(it->path().filename());
    if (matches_template_pattern(name)) files.emplace_back(sort_key(name), it->path());
  }
  if (error) {
    return {Result::failure("Ordner nicht lesbar: " + path_text(templates_dir) + " (" +
                            platform::failure_reason_text(error) + ")"),
            {}};
  }
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  TemplateListing listing;
  for (const auto& [key, file] : files) {
    // Files that do not read as a template are left out without a message.
    if (std::optional<MigrationTemplate> tpl = read_template(file)) listing.templates.push_back(std::move(*tpl));
  }
  return listing;
}

TemplateSaveOutcome save_template(const fs::path& templates_dir, const MigrationTemplate& tpl) {
  if (const std::error_code error = create_folders(templates_dir)) {
    return {Result::failure(folder_not_made_message(templates_dir, error)), {}};
  }
  const fs::path file = templates_dir / path_from_utf8(template_safe_name(tpl.name) + std::string(TEMPLATE_EXTENSION));
  ordered_json object = ordered_json::object();
  object["name"] = tpl.name;
  object["folder_mode"] = tpl.folder_mode;
  object["include_folders"] = tpl.include_folders;
  object["exclude_folders"] = tpl.exclude_folders;
  // A settings value that is not an object is written as an empty object, because read_template
  // rejects a file whose settings_selection is not an object.
  object["settings_selection"] = tpl.settings_selection.is_object() ? tpl.settings_selection : ordered_json::object();
  try {
    write_file_atomically(file, to_json_text(object));
  } catch (const Error& e) {
    return {Result::failure("Vorlage kann nicht gespeichert werden: " + std::string(e.what())), {}};
  }
  // The message names the written file, the same path returned alongside it.
  return {Result{true, "Vorlage gespeichert: " + path_text(file), {}}, file};
}

}  // namespace deckhort
