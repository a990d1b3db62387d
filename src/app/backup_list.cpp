/*
 * A Qt list model over the backup folders of one directory, with helpers that turn a backup's
 * metadata into its German label. refresh rereads the folders inside a model reset and records
 * whether they come from more than one source, in which case every label also names its source.
 * The other methods find rows by folder name, in the order the listing returned them.
 */
#include "app/backup_list.h"

#include <algorithm>
#include <set>

#include "app/qt_text.h"
#include "deckhort/base/progress_text.h"
#include "deckhort/base/text.h"

namespace deckhort::app {

namespace fs = std::filesystem;

std::string backup_time_text(const std::string& stamp, bool with_seconds) {
  // Checks that `count` characters from `at` are all digits; a stamp too short to reach them
  // fails.
  const auto digits = [&stamp](std::size_t at, std::size_t count) {
    if (stamp.size() < at + count) return false;
    return std::all_of(stamp.begin() + static_cast<std::ptrdiff_t>(at),
                       stamp.begin() + static_cast<std::ptrdiff_t>(at + count),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  // Only the digit positions are checked, not the separators: "YYYY-MM-DDTHH:MM:SS" becomes
  // "DD.MM.YYYY HH:MM", and any stamp that fails a check is returned unchanged.
  if (!digits(0, 4) || !digits(5, 2) || !digits(8, 2) || !digits(11, 2) || !digits(14, 2)) return stamp;
  std::string text = stamp.substr(8, 2) + "." + stamp.substr(5, 2) + "." + stamp.substr(0, 4) + " " +
                     stamp.substr(11, 2) + ":" + stamp.substr(14, 2);
  // Seconds are added only when asked and when characters 17 and 18 are digits; otherwise the
  // minute form stands.
  if (with_seconds && digits(17, 2)) text += ":" + stamp.substr(17, 2);
  return text;
}

std::string backup_kind_label(BackupKind kind) {
  switch (kind) {
    case BackupKind::restore_snapshot:
      return "Snapshot vor Wiederherstellung";
    case BackupKind::migration_target_backup:
      return "Ziel-Sicherung vor Migration";
    case BackupKind::backup:
      break;
  }
  // The backup kind and any value not listed in the switch both get this label.
  return "Vollsicherung";
}

std::string backup_entry_label(const BackupFolderInfo& backup, bool with_source) {
  std::string label;
  if (backup.metadata) {
    const BackupMetadata& record = *backup.metadata;
    const std::string separator = " · ";
    // Seconds tell apart two backups of one minute (a double click, a restore's snapshot).
    label = backup_time_text(record.started, true);
    if (!record.host.empty()) label += separator + record.host;
    label += separator + backup_kind_label(record.kind);
    label += separator + german_bytes(record.bytes);
    if (with_source && !record.source.empty()) label += separator + displayable(record.source);
  } else {
    // Without metadata the folder name is the whole label, still followed by a state mark.
    label = backup.name;
  }
  if (backup.running) {
    label += " (läuft gerade)";
  } else if (!backup.complete()) {
    label += " (unvollständig)";
  }
  return label;
}

BackupList::BackupList(fs::path backups_dir, QObject* parent)
    : QAbstractListModel(parent), backups_dir_(std::move(backups_dir)) {}

void BackupList::refresh() {
  beginResetModel();
  backups_ = list_backup_folders(backups_dir_);
  std::set<std::string> sources;
  for (const auto& backup : backups_) {
    if (backup.metadata && !backup.metadata->source.empty()) sources.insert(backup.metadata->source);
  }
  // Sources are compared as exact strings, and backups with an empty source are not counted.
  several_sources_ = sources.size() > 1;
  endResetModel();
}

std::string BackupList::label_of(const std::string& name) const {
  const int row = row_of(name);
  // A name not in the list labels itself.
  if (row < 0) return name;
  return backup_entry_label(backups_[static_cast<std::size_t>(row)], several_sources_);
}

std::vector<std::string> BackupList::names() const {
  std::vector<std::string> names;
  names.reserve(backups_.size());
  for (const auto& backup : backups_) names.push_back(backup.name);
  return names;
}

std::string BackupList::name_at(int row) const {
  return row >= 0 && row < rowCount() ? backups_[static_cast<std::size_t>(row)].name : std::string();
}

int BackupList::row_of(const std::string& name) const {
  const auto found =
      std::find_if(backups_.begin(), backups_.end(), [&name](const BackupFolderInfo& b) { return b.name == name; });
  return found == backups_.end() ? -1 : static_cast<int>(found - backups_.begin());
}

std::optional<BackupFolderInfo> BackupList::find(const std::string& name) const {
  const int row = row_of(name);
  if (row < 0) return std::nullopt;
  return backups_[static_cast<std::size_t>(row)];
}

std::optional<std::string> BackupList::preferred() const {
  // First choice is the first finished full backup in list order, then the first finished backup
  // of any kind; nullopt when none is both complete and not running.
  const auto finished = [](const BackupFolderInfo& backup) { return backup.complete() && !backup.running; };
  for (const auto& backup : backups_) {
    if (finished(backup) && backup.kind() == BackupKind::backup) return backup.name;
  }
  for (const auto& backup : backups_) {
    if (finished(backup)) return backup.name;
  }
  return std::nullopt;
}

int BackupList::rowCount(const QModelIndex& parent) const {
  // A flat list: only the invalid root index has rows.
  return parent.isValid() ? 0 : static_cast<int>(backups_.size());
}

QVariant BackupList::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const BackupFolderInfo& backup = backups_[static_cast<std::size_t>(index.row())];
  // The display text is the label, the tooltip the folder name, and NameRole the raw name for code
  // that looks the folder up; other roles give an empty QVariant.
  if (role == Qt::DisplayRole) return qt_shown(backup_entry_label(backup, several_sources_));
  if (role == Qt::ToolTipRole) return qt_shown(backup.name);
  if (role == NameRole) return qt_text(backup.name);
  return {};
}

}  // namespace deckhort::app
