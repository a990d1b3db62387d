// Restoring a snapshot as a new backup folder, checked before it gets its name.

#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/drive_record.h"
#include "deckhort/backups/new_backup_folder.h"
#include "deckhort/backups/verify.h"
#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/offsite/offsite.h"
#include "deckhort/offsite/snapshot_json.h"

namespace deckhort::offsite {

namespace fs = std::filesystem;

namespace {

// Summed over the restored tree and compared with the record's files_copied and bytes.
struct TreeFigures {
  std::int64_t files = 0;
  std::int64_t bytes = 0;
};

// Adds what is below `folder` to `figures`; a folder that is not there adds nothing.
void add_figures_of(const fs::path& folder, TreeFigures& figures) {
  std::error_code error;
  // A status that cannot be read has no known type, so exists is false and the folder counts as
  // absent, the same as a missing one.
  if (!fs::exists(fs::symlink_status(folder, error))) return;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // symlink_status never follows a link. Every entry that is not a folder counts as a file, but
    // only regular files add bytes.
    const fs::file_status status = it->symlink_status(error);
    if (error || fs::is_directory(status)) continue;
    ++figures.files;
    if (fs::is_regular_file(status)) figures.bytes += static_cast<std::int64_t>(it->file_size(error));
  }
  // An error still set here comes from opening or advancing the walk, and it is thrown rather than
  // giving short counts.
  if (error) throw Error("Wiederhergestellter Ordner kann nicht gelesen werden: " + path_text(folder));
}

// Why the restored folder does not match its record; none when it does.
std::optional<std::string> mismatch(const fs::path& restored) {
  const BackupFolderInfo info = read_backup_folder(restored);
  // A missing or unreadable record ends the check before anything is counted.
  if (info.state != MetadataState::valid || !info.metadata) return "die Backup-Metadaten fehlen oder sind unlesbar";
  const BackupMetadata& record = *info.metadata;
  if (!record.complete) return "das Backup war nicht vollständig";
  // The record counts the home folder's copy and those of the music drives together.
  TreeFigures figures;
  add_figures_of(restored / "VirtualDJ", figures);
  add_figures_of(restored / BACKUP_DRIVES_FOLDER, figures);
  // Both figures must match exactly. 1200 files with 5000 bytes against a record of 1201 files
  // gives "1200 Dateien mit 5000 Bytes statt 1201 Dateien mit 5000 Bytes".
  if (figures.files != record.files_copied || figures.bytes != record.bytes) {
    return std::to_string(figures.files) + " Dateien mit " + std::to_string(figures.bytes) + " Bytes statt " +
           std::to_string(record.files_copied) + " Dateien mit " + std::to_string(record.bytes) + " Bytes";
  }
  // Hashes are compared only when the record stores them; a record without hashes passes on the
  // counts alone.
  if (!record.hashes.empty()) {
    const VerifyResult verified = verify_backup(restored, std::nullopt);
    if (!verified.all_match()) return "Prüfsummen weichen ab: " + verified.message;
  }
  return std::nullopt;
}

std::optional<OffsiteSnapshot> find_snapshot(const Repository& repository, const std::string& id,
                                             const OffsiteOptions& options, std::string& message) {
  const ResticRun run = run_restic(repository, {"snapshots", id}, {}, {}, options.stop_requested);
  if (!run.ok()) {
    message = problem_message(repository, run);
    return std::nullopt;
  }
  // The first JSON line must be an array of exactly one snapshot. Zero matches, or more than one,
  // is reported as not found.
  if (run.json_lines.empty() || !run.json_lines.front().is_array() || run.json_lines.front().size() != 1) {
    message = "Snapshot nicht gefunden: " + displayable(id);
    return std::nullopt;
  }
  OffsiteSnapshot snapshot = snapshot_from_json(run.json_lines.front().front());
  // An empty name would make the target the backups root itself. A name starting with '.' is
  // refused, so the folder name used below never starts with a dot.
  if (snapshot.backup_name.empty() || snapshot.backup_name.starts_with('.')) {
    message = "Der Snapshot " + displayable(id) + " enthält kein Deckhort-Backup.";
    return std::nullopt;
  }
  return snapshot;
}

// Errors are ignored because this runs only on paths that are already failing, and the first error
// is the one reported.
void remove_quietly(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace

Result restore_snapshot(const Repository& repository, const std::string& snapshot_id, const fs::path& backups_root,
                        const OffsiteOptions& options) {
  std::string message;
  const std::optional<OffsiteSnapshot> snapshot = find_snapshot(repository, snapshot_id, options, message);
  if (!snapshot) return Result::failure(message);
  const fs::path intended = backups_root / path_from_utf8(snapshot->backup_name);
  fs::path hidden;
  try {
    // From here on, every failure path removes the hidden folder, so a failed restore leaves
    // nothing under backups_root.
    hidden = create_hidden_backup_folder(backups_root, intended);
  } catch (const Error& failure) {
    return Result::failure(failure.what());
  }
  if (options.log_line)
    options.log_line("Hole " + snapshot->short_id + " (" + displayable(snapshot->backup_name) + ") zurück …");
  // restic writes into the hidden folder, never under the final name, and --verify has it check
  // what it wrote.
  const ResticRun run = run_restic(repository, {"restore", snapshot->id, "--target", path_text(hidden), "--verify"}, {},
                                   {}, options.stop_requested);
  if (!run.ok()) {
    remove_quietly(hidden);
    Result result = Result::failure(problem_message(repository, run));
    if (run.problem == ResticProblem::stopped) result.details.stopped = true;
    return result;
  }
  try {
    // mismatch and the renaming can both throw Error. The catch below removes the hidden folder in
    // that case too.
    if (const auto wrong = mismatch(hidden)) {
      remove_quietly(hidden);
      return Result::failure("Der zurückgeholte Snapshot " + snapshot->short_id +
                             " passt nicht zu seinen Backup-Metadaten (" + *wrong + "); es wurde nichts angelegt.");
    }
    // The folder is named only after every check has passed. The name made here can differ from
    // the intended one when that name is taken.
    const fs::path made = give_backup_folder_its_name(hidden, backups_root, snapshot->backup_name);
    Result result{true, "Aus dem Repository zurückgeholt und geprüft: " + path_text(made), {}};
    result.details.backup_dir = path_text(made);
    return result;
  } catch (const Error& failure) {
    remove_quietly(hidden);
    return Result::failure(failure.what());
  }
}

}  // namespace deckhort::offsite
