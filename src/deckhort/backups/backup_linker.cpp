#include "deckhort/backups/backup_linker.h"

#include <system_error>
#include <utility>

#include "deckhort/platform/file_state.h"
#include "deckhort/base/text.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// True when `inner` is `outer` or lies inside it (both in comparable form).
bool lies_within(const std::string& inner, const std::string& outer) {
  if (inner == outer) return true;
  const fs::path relative = path_from_utf8(inner).lexically_relative(path_from_utf8(outer));
  return !relative.empty() && *relative.begin() != "..";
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
  const std::string tree = comparable_folder_path(choice.previous->tree);
  if (lies_within(tree, comparable_folder_path(source)) &&
      !lies_within(tree, comparable_folder_path(backups_root))) {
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
  tree_.emplace(previous_->tree, new_tree);
  previous_states_ = std::make_unique<PreviousTreeStates>(previous_->tree, stop_requested);
}

bool BackupLinker::link_if_unchanged(platform::NativeView relative, const platform::FileState& state) {
  if (!tree_ || gave_up_) return false;
  if (!unchanged_since_previous(state, previous_states_->state_of(relative))) return false;
  if (const std::error_code error = tree_->link(relative)) {
    note_failure(platform::classify_link_error(error), relative);
    return false;
  }
  ++linked_;
  linked_bytes_ += state.size;
  return true;
}

void BackupLinker::note_failure(platform::LinkFailureReason reason, platform::NativeView relative) {
  gave_up_ = platform::link_failure_is_permanent(reason);
  if (!reported_.insert(reason).second || !log_line_) return;
  log_line_("Verknüpfen nicht möglich (" + platform::link_failure_text(reason) +
            "), die Datei wird kopiert: " + path_text(new_tree_ / platform::NativeString(relative)) +
            (gave_up_ ? "\nAlle weiteren Dateien dieses Backups werden kopiert." : ""));
}

}  // namespace deckhort
