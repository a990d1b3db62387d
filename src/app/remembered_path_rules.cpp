/*
 * Reads and writes the per-source path rules kept as a JSON object under "sources". The reader and
 * the writer both start from read_document, which turns a missing, unreadable or non-object file
 * into an empty object. A broken file therefore reads as "nothing kept", and the next write
 * replaces it. The writer rewrites the whole document, changing only that source's entry and
 * keeping the entries of the other sources.
 */
#include "app/remembered_path_rules.h"

#include <exception>
#include <system_error>

#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/error.h"
#include "deckhort/platform/file_io.h"
#include "deckhort/platform/json_file.h"

namespace deckhort::app {

namespace fs = std::filesystem;

namespace {

ordered_json read_document(const fs::path& file) {
  std::error_code ec;
  // The error_code overload keeps a folder that cannot be checked from throwing; it counts as no
  // file.
  if (!fs::exists(file, ec)) return ordered_json::object();
  try {
    ordered_json document = read_json_file(file);
    if (document.is_object()) return document;
  } catch (const std::exception&) {
    // Broken: the next confirmation writes it anew.
  }
  return ordered_json::object();
}

std::string text_member(const ordered_json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

}  // namespace

std::optional<std::string> backup_source_of(const fs::path& backup_folder) {
  const BackupFolderInfo info = read_backup_folder(backup_folder);
  if (!info.metadata || info.metadata->source.empty()) return std::nullopt;
  return info.metadata->source;
}

std::optional<DatabaseMoveChoice> remembered_path_rules(const fs::path& config_dir, const std::string& source) {
  const ordered_json document = read_document(config_dir / PATH_RULES_FILE);
  const auto sources = document.find("sources");
  if (sources == document.end() || !sources->is_object()) return std::nullopt;
  const auto entry = sources->find(source);
  if (entry == sources->end() || !entry->is_object()) return std::nullopt;
  DatabaseMoveChoice choice;
  const auto wins = entry->find("backup_wins");
  // Anything but a JSON true reads as false, including a missing key or the string "true".
  choice.backup_wins = wins != entry->end() && wins->is_boolean() && wins->get<bool>();
  const auto rules = entry->find("rules");
  if (rules != entry->end() && rules->is_array()) {
    for (const ordered_json& rule : *rules) {
      if (!rule.is_object()) continue;
      RemapRule kept{text_member(rule, "old"), text_member(rule, "new")};
      // A rule with either prefix missing, empty or not a string is dropped. An entry whose rules
      // are all broken still yields a choice, with its backup_wins and no rules.
      if (!kept.old_prefix.empty() && !kept.new_prefix.empty()) choice.rules.push_back(std::move(kept));
    }
  }
  return choice;
}

void remember_path_rules(const fs::path& config_dir, const std::string& source, const DatabaseMoveChoice& choice) {
  const fs::path file = config_dir / PATH_RULES_FILE;
  ordered_json document = read_document(file);
  if (!document.contains("sources") || !document["sources"].is_object()) document["sources"] = ordered_json::object();
  ordered_json rules = ordered_json::array();
  for (const RemapRule& rule : choice.rules) rules.push_back({{"old", rule.old_prefix}, {"new", rule.new_prefix}});
  // Replaces the source's whole entry, so rules from an earlier confirmation are not merged with
  // the new ones.
  document["sources"][source] = {{"backup_wins", choice.backup_wins}, {"rules", std::move(rules)}};
  try {
    write_file_atomically(file, to_json_text(document));
  } catch (const Error& e) {
    throw Error(std::string("Pfad-Regeln konnten nicht gespeichert werden: ") + e.what());
  }
}

}  // namespace deckhort::app
