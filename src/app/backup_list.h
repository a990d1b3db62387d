#pragma once

// The backups in data/backups as one list model, newest first, which both backup selectors
// (migration and restore) show. Each entry tells the backups apart: date and time, host, kind
// and size from the backup's record, "(läuft gerade)" while its run goes on, and
// "(unvollständig)" for a run that did not end well.
// The value behind each entry stays the folder name.

#include <filesystem>
#include <utility>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>

#include "deckhort/backups/backup_metadata.h"

namespace deckhort::app {

// "2026-12-15T07:05:33+01:00" -> "15.12.2026 07:05" (with `with_seconds` "15.12.2026 07:05:33"):
// the wall-clock time of the machine that made the backup, as its own name shows it. Anything
// else is shown as stored.
std::string backup_time_text(const std::string& stamp, bool with_seconds);

// "Vollsicherung", "Snapshot vor Wiederherstellung", "Ziel-Sicherung vor Migration".
std::string backup_kind_label(BackupKind kind);

// What a selector shows for a backup folder: "14.03.2025 10:00:05 · STUDIO-PC · Vollsicherung ·
// 1,2 GB", with `with_source` also the folder it saved (" · /home/dj/VirtualDJ"); a folder
// without a record shows its name, as before records existed; one whose run still goes on ends
// in " (läuft gerade)", another incomplete one in " (unvollständig)".
std::string backup_entry_label(const BackupFolderInfo& backup, bool with_source = false);

class BackupList : public QAbstractListModel {
  Q_OBJECT

 public:
  // The folder name of an entry.
  static constexpr int NameRole = Qt::UserRole;

  explicit BackupList(std::filesystem::path backups_dir, QObject* parent = nullptr);

  // Lists the folder again; views keep their own selection (see BackupSelector).
  void refresh();
  // Lists another folder from the next refresh on.
  void set_folder(std::filesystem::path backups_dir) { backups_dir_ = std::move(backups_dir); }

  std::vector<std::string> names() const;
  // The folder name of a row, byte for byte; empty outside the list.
  std::string name_at(int row) const;
  // The row of a folder name; -1 when it is not listed.
  int row_of(const std::string& name) const;
  // The backup of that folder name as last listed; none when it is not listed.
  std::optional<BackupFolderInfo> find(const std::string& name) const;
  // The entry to select when nothing is selected yet: the newest complete full backup, else the
  // newest complete entry; never an incomplete one, nor one whose run still goes on.
  std::optional<std::string> preferred() const;
  // The entry's text as the selectors show it (with the saved folder when the list holds backups
  // of more than one); the name itself for a folder not listed.
  std::string label_of(const std::string& name) const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  std::filesystem::path backups_dir_;
  std::vector<BackupFolderInfo> backups_;
  bool several_sources_ = false;  // backups of more than one folder: each entry names its own
};

}  // namespace deckhort::app
