/*
 * Checks a backup's VirtualDJ tree either against a source folder or against the hashes stored in
 * the backup's record. verify_backup picks the mode; verify_with_source or verify_with_hashes then
 * lists the tree, reports each folder that could not be listed as an unreadable difference, and
 * hands the file list to Check, which counts checked and matching files, collects differences,
 * reports progress and honours a stop request. After a full pass each mode looks for what only the
 * other side has: files only the source holds, or stored hashes that no file matched, leaving out
 * keys below folders that could not be listed. A stop skips that pass.
 */
#include "deckhort/backups/verify.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/content_hash.h"
#include "deckhort/backups/previous_backup.h"
#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/copy/tree_listing.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/file_state.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// FAT drives keep modification times in steps of 2 seconds.
constexpr std::int64_t TIME_TOLERANCE_SECONDS = 2;

// Ties each problem to its script code and its German text.
struct ProblemNames {
  VerifyProblem problem;
  std::string_view code;
  std::string_view text;
};

constexpr ProblemNames PROBLEM_NAMES[] = {
    {VerifyProblem::content_differs, "CONTENT", "Inhalt verschieden"},
    {VerifyProblem::size_differs, "SIZE", "Größe verschieden"},
    {VerifyProblem::time_differs, "TIME", "Änderungszeit verschieden"},
    {VerifyProblem::missing_in_backup, "MISSING_IN_BACKUP", "fehlt im Backup"},
    {VerifyProblem::missing_in_source, "MISSING_IN_SOURCE", "fehlt in der Quelle"},
    {VerifyProblem::no_stored_hash, "NO_HASH", "keine gespeicherte Prüfsumme"},
    {VerifyProblem::unreadable, "UNREADABLE", "nicht lesbar"},
};

// The fallback to the first entry is reached only for a value missing from the table.
const ProblemNames& names_of(VerifyProblem problem) {
  for (const auto& names : PROBLEM_NAMES) {
    if (names.problem == problem) return names;
  }
  return PROBLEM_NAMES[0];
}

fs::path relative_path(platform::NativeView relative) { return fs::path(platform::NativeString(relative)); }

// Errors count as absent; the error code is dropped.
bool exists_quietly(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Walks the listed files of the backup with progress and stop, collecting the outcome of each.
class Check {
 public:
  // Holds references, so the result and options must outlive the Check; here it lives only for one
  // each_file call.
  Check(VerifyResult& result, const VerifyOptions& options) : result_(result), options_(options) {}

  template <typename CompareFile>
  void each_file(const FileList& files, CompareFile compare) {
    const auto total = static_cast<std::int64_t>(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (options_.stop_requested != nullptr && options_.stop_requested->load()) {
        result_.stopped = true;
        return;
      }
      ++result_.checked;
      if (std::optional<VerifyDifference> difference = compare(files.relative(i))) {
        result_.differences.push_back(std::move(*difference));
      } else {
        ++result_.matching;
      }
      if (options_.progress)
        options_.progress(static_cast<std::int64_t>(i) + 1, total, path_text(relative_path(files.name(i))));
    }
  }

 private:
  VerifyResult& result_;
  const VerifyOptions& options_;
};

// The lossy form is used for display, so it may not match any stored key.
VerifyDifference difference(platform::NativeView relative, VerifyProblem problem, std::string detail = {}) {
  // Shown, not looked up: the lossy form is the name as it can be shown.
  return VerifyDifference{hash_key(relative_path(relative), HashKeyForm::lossy), problem, std::move(detail)};
}

// A folder of the tree that could not be listed is a difference of its own: its files went
// unchecked. Returns the keys (in `form`, ending in '/') that its files would have, so they are
// not also reported missing.
std::vector<std::string> note_unlisted_folders(const FileList& files, std::string_view side, HashKeyForm form,
                                               VerifyResult& result) {
  // Each prefix ends in '/', so an unlisted folder "Sets" hides "Sets/a.vdj" but not
  // "Sets2/a.vdj".
  std::vector<std::string> prefixes;
  for (const ListingFailure& failure : files.failures) {
    result.differences.push_back(difference(failure.folder, VerifyProblem::unreadable,
                                            std::string(side) + ": " + platform::failure_reason_text(failure.error)));
    prefixes.push_back(hash_key(relative_path(failure.folder), form) + "/");
  }
  return prefixes;
}

bool below_any(std::string_view key, const std::vector<std::string>& prefixes) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&](const std::string& prefix) { return key.starts_with(prefix); });
}

// The file's hash, or the reason it could not be read.
std::pair<std::string, std::string> try_hash(const fs::path& file) {
  try {
    return {hash_file(file), {}};
  } catch (const Error& error) {
    return {{}, error.what()};
  }
}

// Sizes are compared before hashing, so files of different size are never read; content is
// compared before time, so a changed file reports its content, not its time.
std::optional<VerifyDifference> compare_with_source(const fs::path& tree, const fs::path& source,
                                                    platform::NativeView relative) {
  const fs::path in_backup = tree / relative_path(relative);
  const fs::path in_source = source / relative_path(relative);
  const auto backup_state = platform::read_file_state(in_backup);
  if (!backup_state) return difference(relative, VerifyProblem::unreadable, path_text(in_backup));
  const auto source_state = platform::read_file_state(in_source);
  if (!source_state) {
    // A source file that exists but whose state cannot be read is unreadable, not missing.
    if (exists_quietly(in_source)) return difference(relative, VerifyProblem::unreadable, path_text(in_source));
    return difference(relative, VerifyProblem::missing_in_source);
  }
  if (backup_state->size != source_state->size) {
    return difference(relative, VerifyProblem::size_differs,
                      "Backup: " + std::to_string(backup_state->size) +
                          " Bytes, Quelle: " + std::to_string(source_state->size) + " Bytes");
  }
  const auto [backup_hash, backup_error] = try_hash(in_backup);
  if (!backup_error.empty()) return difference(relative, VerifyProblem::unreadable, backup_error);
  const auto [source_hash, source_error] = try_hash(in_source);
  if (!source_error.empty()) return difference(relative, VerifyProblem::unreadable, source_error);
  if (backup_hash != source_hash) return difference(relative, VerifyProblem::content_differs);
  const std::int64_t apart = backup_state->modified_seconds - source_state->modified_seconds;
  // Times count as equal only within less than 2 seconds: apart 1 or -1 passes, apart 2 or -3
  // differs.
  if (apart >= TIME_TOLERANCE_SECONDS || apart <= -TIME_TOLERANCE_SECONDS) {
    return difference(relative, VerifyProblem::time_differs, std::to_string(apart) + " s");
  }
  return std::nullopt;
}

void verify_with_source(const fs::path& tree, const fs::path& source, VerifyResult& result,
                        const VerifyOptions& options) {
  const FileList backup_files = list_tree_files(tree);
  const std::vector<std::string> unlisted =
      note_unlisted_folders(backup_files, "Ordner im Backup", HashKeyForm::escaped, result);
  Check(result, options).each_file(backup_files, [&](platform::NativeView relative) {
    return compare_with_source(tree, source, relative);
  });
  if (result.stopped) return;
  // The views point into backup_files, which lives to the end of this function; lookups match
  // exact native relative paths.
  std::unordered_set<platform::NativeView> in_backup;
  in_backup.reserve(backup_files.size());
  for (std::size_t i = 0; i < backup_files.size(); ++i) in_backup.insert(backup_files.relative(i));
  const FileList source_files = list_tree_files(source);
  // The returned prefixes are not needed: files below a source folder that could not be listed
  // never appear in source_files.
  note_unlisted_folders(source_files, "Ordner in der Quelle", HashKeyForm::escaped, result);
  for (std::size_t i = 0; i < source_files.size(); ++i) {
    if (!in_backup.contains(source_files.relative(i)) &&
        !below_any(hash_key(relative_path(source_files.relative(i))), unlisted)) {
      result.differences.push_back(difference(source_files.relative(i), VerifyProblem::missing_in_backup));
    }
  }
}

// Why a backup cannot be checked against its stored hashes, or empty when it can.
std::string hashes_unusable(const BackupFolderInfo& info) {
  // Reasons are tried in this order: no record, unreadable record, no hashes, unknown algorithm;
  // only the last record state reaches the metadata checks.
  if (info.state == MetadataState::absent) {
    return "Das Backup hat keine Metadaten (" + std::string(BACKUP_METADATA_FILE) +
           ") und damit keine Prüfsummen. Zum Prüfen den Quell-Ordner angeben.";
  }
  if (info.state == MetadataState::unreadable) {
    return "Die Metadaten des Backups sind nicht lesbar: " +
           path_text(info.folder / path_from_utf8(BACKUP_METADATA_FILE)) + ". Zum Prüfen den Quell-Ordner angeben.";
  }
  if (info.metadata->hashes.empty()) {
    return "Das Backup enthält keine Prüfsummen (es wurde ohne Prüfung angelegt). Zum Prüfen den Quell-Ordner "
           "angeben.";
  }
  if (info.metadata->hash_algorithm != HASH_ALGORITHM) {
    return "Unbekanntes Prüfverfahren in den Metadaten des Backups: " + displayable(info.metadata->hash_algorithm);
  }
  return {};
}

void verify_with_hashes(const fs::path& tree, const BackupMetadata& metadata, VerifyResult& result,
                        const VerifyOptions& options) {
  // digest views the record's string; seen marks a stored key that some file of the tree matched.
  struct Stored {
    std::string_view digest;
    bool seen = false;
  };
  std::unordered_map<std::string_view, Stored> stored;
  stored.reserve(metadata.hashes.size());
  for (const auto& [relative, digest] : metadata.hashes) stored.emplace(relative, Stored{digest});
  const FileList files = list_tree_files(tree);
  const std::vector<std::string> unlisted =
      note_unlisted_folders(files, "Ordner im Backup", metadata.hash_keys, result);
  Check(result, options).each_file(files, [&](platform::NativeView relative) {
    // The key is built in the record's own key form, so it can match the stored keys.
    const auto found = stored.find(hash_key(relative_path(relative), metadata.hash_keys));
    if (found == stored.end()) return std::optional(difference(relative, VerifyProblem::no_stored_hash));
    // Marked seen before hashing, so a file that is unreadable or changed is not also reported
    // missing below.
    found->second.seen = true;
    const auto [hash, error] = try_hash(tree / relative_path(relative));
    if (!error.empty()) return std::optional(difference(relative, VerifyProblem::unreadable, error));
    if (hash != found->second.digest) return std::optional(difference(relative, VerifyProblem::content_differs));
    return std::optional<VerifyDifference>();
  });
  if (result.stopped) return;
  for (const auto& [relative, digest] : metadata.hashes) {
    // Every stored key was put into the map above, so at() finds it.
    if (!stored.at(relative).seen && !below_any(relative, unlisted)) {
      result.differences.push_back(
          VerifyDifference{hash_key_display(relative, metadata.hash_keys), VerifyProblem::missing_in_backup, {}});
    }
  }
}

std::string summary(const VerifyResult& result) {
  // A stopped check reports only how many files it reached, not the matches or differences.
  if (result.stopped) return "Prüfung abgebrochen nach " + std::to_string(result.checked) + " Dateien.";
  return "Prüfung abgeschlossen: " + std::to_string(result.matching) + "/" + std::to_string(result.checked) +
         " Dateien stimmen überein\nUnterschiede: " + std::to_string(result.differences.size());
}

// A failure carries no figures, only ok false and the reason.
VerifyResult failure(std::string message) {
  VerifyResult result;
  result.ok = false;
  result.message = std::move(message);
  return result;
}

}  // namespace

std::string_view verify_problem_code(VerifyProblem problem) { return names_of(problem).code; }

std::string_view verify_problem_text(VerifyProblem problem) { return names_of(problem).text; }

VerifyResult verify_backup(const fs::path& backup, const std::optional<fs::path>& source,
                           const VerifyOptions& options) {
  // A backup folder that holds its record but lost its VirtualDJ folder is not one to check
  // as a whole: its record says it is a backup.
  std::error_code ec;
  // A state other than absent includes an unreadable record: any record file marks the folder as a
  // backup that needs its VirtualDJ folder.
  if (read_backup_folder(backup).state != MetadataState::absent && !fs::is_directory(backup / "VirtualDJ", ec)) {
    return failure("VirtualDJ-Ordner des Backups fehlt: " + path_text(backup / "VirtualDJ"));
  }
  const std::optional<BackupTree> location = backup_tree_at(backup);
  if (!location) return failure("Backup-Ordner fehlt: " + path_text(backup));
  VerifyResult result;
  if (source) {
    // The source must be a folder; a file or missing path fails here, before any listing.
    if (!fs::is_directory(*source, ec)) return failure("Quell-Ordner fehlt: " + path_text(*source));
    verify_with_source(location->tree, *source, result, options);
  } else {
    // The record is read from the backup folder that was found, so this works when the VirtualDJ
    // folder itself was given.
    const BackupFolderInfo info = read_backup_folder(location->backup_dir);
    if (std::string reason = hashes_unusable(info); !reason.empty()) return failure(std::move(reason));
    verify_with_hashes(location->tree, *info.metadata, result, options);
  }
  // The summary is set only when a check actually ran; early failures keep their own message.
  result.message = summary(result);
  return result;
}

}  // namespace deckhort
