/*
 * Converts backup records to and from JSON, writes them into a backup folder, and lists a root's
 * backup folders with their record and lock state. The writer emits members in a fixed order and
 * adds the hash members only when there are hashes. The parser fills in defaults for missing or
 * null members and turns JSON type errors into deckhort::Error. list_backup_folders sorts the
 * folders newest first, then reads each one.
 */
#include "deckhort/backups/backup_metadata.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/base/time.h"
#include "deckhort/platform/file_io.h"
#include "deckhort/platform/json_file.h"
#include "deckhort/platform/run_lock.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// The one table both kind functions search, so a kind and its name are added together.
constexpr std::array<std::pair<BackupKind, std::string_view>, 3> KIND_NAMES{{
    {BackupKind::backup, "backup"},
    {BackupKind::restore_snapshot, "restore-snapshot"},
    {BackupKind::migration_target_backup, "migration-target-backup"},
}};

// Counts broken-down fields as seconds on one shared day scale with no time zone applied; only the
// difference of two such values is used.
std::int64_t seconds_of(const std::tm& fields) {
  return days_from_civil(fields.tm_year + 1900, static_cast<unsigned>(fields.tm_mon + 1),
                         static_cast<unsigned>(fields.tm_mday)) *
             86400 +
         fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
}

// On Windows, ASCII capitals are folded to lower case so letter case does not change the order.
// Elsewhere the name is compared byte for byte.
std::string folder_sort_key(const fs::path& folder) {
  std::string key = path_text(folder.filename());
#ifdef _WIN32
  std::transform(key.begin(), key.end(), key.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
#endif
  return key;
}

template <typename T>
T member_or(const nlohmann::json& object, const char* name, T fallback) {
  // A missing or null member yields the fallback. A member of the wrong type throws from get, and
  // the parser turns that into its own error.
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return fallback;
  return found->get<T>();
}

}  // namespace

std::string_view backup_kind_name(BackupKind kind) {
  for (const auto& [known, name] : KIND_NAMES) {
    if (known == kind) return name;
  }
  // Not reached for the three listed kinds; any other value is named as a plain backup.
  return "backup";
}

std::optional<BackupKind> backup_kind_from_name(std::string_view name) {
  for (const auto& [kind, known] : KIND_NAMES) {
    if (known == name) return kind;
  }
  return std::nullopt;
}

std::string metadata_timestamp(std::chrono::system_clock::time_point when) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  std::tm utc{};
#ifdef _WIN32
  localtime_s(&local, &seconds);
  gmtime_s(&utc, &seconds);
#else
  localtime_r(&seconds, &local);
  gmtime_r(&seconds, &utc);
#endif
  // The offset is local minus UTC, both read as plain fields. Local 07:05:33 and UTC 06:05:33 on
  // the same day give 3600 s, which is 60 minutes and is written "+01:00". Across midnight, the
  // day count carries the difference.
  const std::int64_t offset_minutes = (seconds_of(local) - seconds_of(utc)) / 60;
  // Sign and size are split, so -90 minutes prints as "-01:30" rather than with a sign in both
  // fields.
  const std::int64_t magnitude = offset_minutes < 0 ? -offset_minutes : offset_minutes;
  std::array<char, 96> text{};
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                offset_minutes < 0 ? '-' : '+', static_cast<int>(magnitude / 60), static_cast<int>(magnitude % 60));
  return text.data();
}

std::string backup_metadata_json(const BackupMetadata& metadata) {
  ordered_json record = ordered_json::object();
  record["kind"] = std::string(backup_kind_name(metadata.kind));
  record["source"] = displayable(metadata.source);
  // An empty device or finish time is written as null, not as an empty string.
  record["source_device"] =
      metadata.source_device.empty() ? ordered_json(nullptr) : ordered_json(metadata.source_device);
  record["host"] = displayable(metadata.host);
  record["started"] = metadata.started;
  record["finished"] = metadata.finished.empty() ? ordered_json(nullptr) : ordered_json(metadata.finished);
  record["files_total"] = metadata.files_total;
  record["files_copied"] = metadata.files_copied;
  record["files_skipped"] = metadata.files_skipped;
  record["bytes"] = metadata.bytes;
  record["linked"] = metadata.linked;
  record["bytes_copied"] = metadata.bytes_copied;
  record["complete"] = metadata.complete;
  record["stopped"] = metadata.stopped;
  record["version"] = metadata.version;
  // Without hashes, the algorithm and key form are left out too. A reader then finds no hash_keys
  // and takes the keys as lossy.
  if (!metadata.hashes.empty()) {
    record["hash_algorithm"] = metadata.hash_algorithm;
    if (metadata.hash_keys == HashKeyForm::escaped) record["hash_keys"] = ESCAPED_HASH_KEYS;
    // Appended as they come: looking each name up first would cost n² for n files. The names
    // are relative paths, each once.
    ordered_json hashes = ordered_json::object();
    auto& members = hashes.get_ref<ordered_json::object_t&>();
    members.reserve(metadata.hashes.size());
    for (const auto& [relative, digest] : metadata.hashes) members.emplace_back(displayable(relative), digest);
    record["hashes"] = std::move(hashes);
  }
  return to_json_text(record) + "\n";
}

BackupMetadata parse_backup_metadata(std::string_view json_text) {
  const nlohmann::json record = parse_json_text_sorted(json_text);
  // Text that parses to an array or scalar is refused before any member is looked up.
  if (!record.is_object()) throw Error("Backup-Metadaten sind kein JSON-Objekt.");
  BackupMetadata metadata;
  try {
    // A record without a kind reads as a full backup; a kind name not in the table is refused
    // rather than defaulted.
    const auto kind = backup_kind_from_name(member_or<std::string>(record, "kind", "backup"));
    if (!kind) throw Error("Unbekannte Backup-Art in den Backup-Metadaten.");
    metadata.kind = *kind;
    metadata.source = member_or<std::string>(record, "source", "");
    metadata.source_device = member_or<std::string>(record, "source_device", "");
    metadata.host = member_or<std::string>(record, "host", "");
    metadata.started = member_or<std::string>(record, "started", "");
    metadata.finished = member_or<std::string>(record, "finished", "");
    metadata.files_total = member_or<std::int64_t>(record, "files_total", 0);
    metadata.files_copied = member_or<std::int64_t>(record, "files_copied", 0);
    metadata.files_skipped = member_or<std::int64_t>(record, "files_skipped", 0);
    metadata.bytes = member_or<std::int64_t>(record, "bytes", 0);
    metadata.linked = member_or<std::int64_t>(record, "linked", 0);
    metadata.bytes_copied = member_or<std::int64_t>(record, "bytes_copied", 0);
    metadata.complete = member_or<bool>(record, "complete", false);
    metadata.stopped = member_or<bool>(record, "stopped", false);
    metadata.version = member_or<std::string>(record, "version", "");
    metadata.hash_algorithm = member_or<std::string>(record, "hash_algorithm", "");
    const std::string keys = member_or<std::string>(record, "hash_keys", "");
    // Only the one known key form, or none, is accepted.
    if (!keys.empty() && keys != ESCAPED_HASH_KEYS)
      throw Error("Unbekannte Form der Namen in den Prüfsummen der Backup-Metadaten.");
    // Absence means lossy keys, unlike the struct's escaped default that new records carry.
    metadata.hash_keys = keys.empty() ? HashKeyForm::lossy : HashKeyForm::escaped;
    if (const auto hashes = record.find("hashes"); hashes != record.end() && !hashes->is_null()) {
      // Each hash member becomes a pair in the order the parsed object yields it. A digest that is
      // not a string throws the type error below.
      for (const auto& [relative, digest] : hashes->items()) {
        metadata.hashes.emplace_back(relative, digest.get<std::string>());
      }
    }
  } catch (const nlohmann::json::exception&) {
    // Only nlohmann's exceptions land here; the Errors thrown above for an unknown kind or key
    // form pass through unchanged.
    throw Error("Backup-Metadaten haben einen Wert des falschen Typs.");
  }
  return metadata;
}

void write_backup_metadata(const fs::path& backup_dir, const BackupMetadata& metadata) {
  write_file_atomically(backup_dir / path_from_utf8(BACKUP_METADATA_FILE), backup_metadata_json(metadata));
}

bool BackupFolderInfo::complete() const {
  // No record counts as complete. An unreadable record, or a valid one still marked incomplete,
  // does not.
  if (state == MetadataState::absent) return true;
  return state == MetadataState::valid && metadata && metadata->complete;
}

BackupKind BackupFolderInfo::kind() const { return metadata ? metadata->kind : BackupKind::backup; }

BackupFolderInfo read_backup_folder(const fs::path& backup_dir) {
  BackupFolderInfo info;
  info.folder = backup_dir;
  info.name = path_text(backup_dir.filename());
  // The lock is tested whatever the record holds, so a folder without a record can still be
  // running.
  info.running = backup_is_running(backup_dir);
  const fs::path file = backup_dir / path_from_utf8(BACKUP_METADATA_FILE);
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(file, ec))) return info;
  try {
    info.metadata = parse_backup_metadata(read_file_bytes(file));
    info.state = MetadataState::valid;
  } catch (const Error&) {
    info.state = MetadataState::unreadable;
  }
  return info;
}

bool backup_is_running(const fs::path& backup_dir) {
  return platform::is_run_locked(backup_dir / path_from_utf8(BACKUP_LOCK_FILE));
}

std::vector<BackupFolderInfo> list_backup_folders(const fs::path& backups_root) {
  std::vector<fs::path> folders;
  std::error_code ec;
  // Iteration stops at the first error and keeps the folders found so far; a missing root yields
  // none.
  for (fs::directory_iterator it(backups_root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_text(it->path().filename());
    if (name.empty() || name.front() == '.') continue;
    std::error_code kind_ec;
    if (!it->is_directory(kind_ec)) continue;  // follows links: a link to a folder counts
    folders.push_back(it->path());
  }
  // Descending by name puts the newest first because names start "%y-%m-%d_%H-%M-%S": "26-12-15_…"
  // sorts above "26-03-01_…".
  std::sort(folders.begin(), folders.end(),
            [](const fs::path& a, const fs::path& b) { return folder_sort_key(a) > folder_sort_key(b); });
  std::vector<BackupFolderInfo> infos;
  infos.reserve(folders.size());
  for (const auto& folder : folders) infos.push_back(read_backup_folder(folder));
  return infos;
}

}  // namespace deckhort
