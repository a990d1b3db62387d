/*
 * Picks the earlier backup that a linked backup compares with, and tracks during the run whether
 * files are still to be linked. choose_previous_backup takes a named tree or searches the backups
 * root, and refuses a tree lying in the source. BackupLinker lists that tree's file states,
 * answers link_wanted for each file, and counts the links the copy jobs report back. One link
 * failure judged permanent ends all linking for the run.
 */
#include "deckhort/backups/backup_linker.h"

#include <system_error>
#include <utility>

#include "deckhort/base/text.h"
#include "deckhort/platform/file_state.h"
#include "deckhort/platform/hard_link.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// Errors are dropped: a folder whose identity cannot be read gives an empty optional.
std::optional<platform::FileIdentity> identity_of(const fs::path& folder) {
  std::error_code ec;
  return platform::read_target_identity(folder, ec);
}

// True when `tree` is the source folder or lies inside it, other than inside the backups root
// (kept in the source folder, which a backup leaves out). Told by the identities of the tree
// and its parent folders, not by their spelling, so a second path to the source (a bind mount,
// a subst drive, a junction, a link) is found as well.
bool lies_in_source(const fs::path& tree, const fs::path& source, const fs::path& backups_root) {
  const auto source_identity = identity_of(source);
  if (!source_identity) return false;
  const auto root_identity = identity_of(backups_root);
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(fs::absolute(tree, ec), ec);
  if (ec) folder = fs::absolute(tree, ec).lexically_normal();
  // Walks from the tree up to the file system root. The first folder matching either the source or
  // the backups root decides, so a tree inside a backups root kept in the source is not refused.
  for (;;) {
    if (const auto identity = identity_of(folder)) {
      if (identity->same_file(*source_identity)) return true;
      if (root_identity && identity->same_file(*root_identity)) return false;
    }
    // At the root neither matched, so the tree lies outside the source.
    if (!folder.has_relative_path()) return false;
    folder = folder.parent_path();
  }
}

}  // namespace

LinkChoice choose_previous_backup(const fs::path& source, const fs::path& backups_root, const fs::path& new_backup_dir,
                                  const BackupLinking& linking) {
  LinkChoice choice;
  if (linking.mode == BackupLinking::Mode::copy_all) return choice;
  if (linking.mode == BackupLinking::Mode::link_dest) {
    choice.previous = backup_tree_at(linking.link_dest);
    if (!choice.previous) {
      choice.error = "Vergleichs-Backup fehlt: " + path_text(linking.link_dest);
      return choice;
    }
  } else {
    choice.previous = find_previous_backup(backups_root, source, new_backup_dir);
    if (!choice.previous) {
      choice.note = "Kein vollständiges früheres Backup dieses Ordners gefunden: alle Dateien werden kopiert.";
      return choice;
    }
  }
  // Named and found backups both pass this check. A refused one is dropped with a note, not an
  // error, so the backup still runs by copying.
  if (lies_in_source(choice.previous->tree, source, backups_root)) {
    choice.note = "Das Vergleichs-Backup liegt im gesicherten Ordner selbst und wird nicht verknüpft: " +
                  path_text(choice.previous->tree);
    choice.previous.reset();
  }
  return choice;
}

BackupLinker::BackupLinker(std::optional<PreviousBackup> previous, const fs::path& new_tree, LogLineFn log_line,
                           const std::atomic<bool>* stop_requested)
    : previous_(std::move(previous)), new_tree_(new_tree), log_line_(std::move(log_line)) {
  if (!previous_) return;
  previous_states_ = std::make_unique<PreviousTreeStates>(previous_->tree, stop_requested);
}

bool BackupLinker::link_wanted(platform::NativeView relative, const platform::FileState& state) {
  // After a permanent failure every file is copied, whatever its state.
  if (!previous_ || gave_up_) return false;
  return unchanged_since_previous(state, previous_states_->state_of(relative), previous_->started);
}

void BackupLinker::note_linked(std::int64_t bytes) {
  ++linked_;
  linked_bytes_ += bytes;
}

void BackupLinker::note_link_failure(const std::error_code& error, platform::NativeView relative) {
  const platform::LinkFailureReason reason = platform::classify_link_error(error);
  // Once set, gave_up_ stays set for the rest of the run.
  gave_up_ = gave_up_ || platform::link_failure_is_permanent(reason);
  // reported_ holds one entry per reason, so a repeat of a reason is not logged again. Without a
  // log callback nothing is logged, but gave_up_ is still updated.
  if (!reported_.insert(reason).second || !log_line_) return;
  log_line_("Verknüpfen nicht möglich (" + platform::link_failure_text(reason) +
            "), die Datei wird kopiert: " + path_text(new_tree_ / platform::NativeString(relative)) +
            (gave_up_ ? "\nAlle weiteren Dateien dieses Backups werden kopiert." : ""));
}

}  // namespace deckhort
