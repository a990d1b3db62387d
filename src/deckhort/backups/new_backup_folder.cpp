#include "deckhort/backups/new_backup_folder.h"

#include <cstdio>
#include <random>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/exclusive_rename.h"
#include "deckhort/platform/paths.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// Hidden from every backup list (they pass over names that start with a dot).
constexpr const char* TEMPORARY_PREFIX = ".deckhort-new-";
// More backups than this in one second means something other than a clash is wrong.
constexpr int MAX_FOLDER_SUFFIX = 1000;
constexpr int TEMPORARY_ATTEMPTS = 100;

// Every failure names the folder the user will look for, never the hidden one.
[[noreturn]] void fail(const fs::path& folder, const std::string& reason) {
  throw Error("Backup-Ordner kann nicht angelegt werden: " + path_text(folder) + " (" + reason + ")");
}

std::string random_hex() {
  std::random_device device;
  char text[17];
  std::snprintf(text, sizeof text, "%08x%08x", device(), device());
  return text;
}

}  // namespace

// A fresh hidden folder below the root, made exclusively under a name nobody can foresee.
fs::path create_hidden_backup_folder(const fs::path& backups_root, const fs::path& intended) {
  std::error_code error;
  fs::create_directories(backups_root, error);
  if (error) throw Error(folder_not_made_message(backups_root, error));
  for (int attempt = 0; attempt < TEMPORARY_ATTEMPTS; ++attempt) {
    const fs::path candidate = backups_root / path_from_utf8(TEMPORARY_PREFIX + random_hex());
    if (fs::create_directory(candidate, error)) return candidate;
    if (error) fail(intended, platform::failure_reason_text(error));
  }
  fail(intended, platform::failure_reason_text(std::make_error_code(std::errc::file_exists)));
}

namespace {

// The record and the folder for the copy, before the backup has its name.
void fill(const fs::path& temporary, const BackupMetadata& record, const fs::path& intended) {
  try {
    write_backup_metadata(temporary, record);
  } catch (const Error& failure) {
    // Written files report "{file}: {reason}", and the file is a hidden one.
    const std::string text = failure.what();
    const std::string file = path_text(temporary / path_from_utf8(BACKUP_METADATA_FILE)) + ": ";
    fail(intended, text.starts_with(file) ? text.substr(file.size()) : text);
  }
  std::error_code error;
  fs::create_directory(temporary / "VirtualDJ", error);
  if (error) fail(intended, platform::failure_reason_text(error));
}

}  // namespace

fs::path give_backup_folder_its_name(const fs::path& temporary, const fs::path& backups_root, const std::string& name) {
  for (int number = 1; number <= MAX_FOLDER_SUFFIX; ++number) {
    const fs::path candidate = backups_root / path_from_utf8(number == 1 ? name : name + "_" + std::to_string(number));
    const std::error_code error = platform::rename_without_replacing(temporary, candidate);
    if (!error) return candidate;
    if (error != std::errc::file_exists) fail(candidate, platform::failure_reason_text(error));
  }
  fail(backups_root / path_from_utf8(name), platform::failure_reason_text(std::make_error_code(std::errc::file_exists)));
}

NewBackupFolder NewBackupFolder::create(const fs::path& backups_root, const std::string& name,
                                        const BackupMetadata& record) {
  const fs::path intended = backups_root / path_from_utf8(name);
  const fs::path temporary = create_hidden_backup_folder(backups_root, intended);
  NewBackupFolder folder;
  try {
    fill(temporary, record, intended);
    folder.path_ = give_backup_folder_its_name(temporary, backups_root, name);
  } catch (...) {
    std::error_code ignored;
    fs::remove_all(temporary, ignored);
    throw;
  }
  // Windows renames no folder that holds an open file, so the lock is taken under the final
  // name; until then the backup is the newest incomplete one of its source, which prune keeps.
  folder.lock_error_ = folder.lock_.acquire(folder.path_ / path_from_utf8(BACKUP_LOCK_FILE));
  return folder;
}

}  // namespace deckhort
