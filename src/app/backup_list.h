#pragma once

// The backups in data/backups as one list model, newest first, which both backup selectors
// (migration and restore) show. The value behind each entry is the folder name.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>

namespace deckhort::app {

// The folders of a backups root, newest first: names compare by code point (on Windows without
// regard to letter case), plain files and names beginning with "." are left out, links to
// folders count. Nothing when the root cannot be listed.
std::vector<std::filesystem::path> list_backups(const std::filesystem::path& backups_dir);

class BackupList : public QAbstractListModel {
  Q_OBJECT

 public:
  // The folder name of an entry.
  static constexpr int NameRole = Qt::UserRole;

  explicit BackupList(std::filesystem::path backups_dir, QObject* parent = nullptr);

  // Lists the folder again; views keep their own selection (see BackupSelector).
  void refresh();

  std::vector<std::string> names() const { return names_; }
  // The folder name of a row, byte for byte; empty outside the list.
  std::string name_at(int row) const;
  // The row of a folder name; -1 when it is not listed.
  int row_of(const std::string& name) const;
  // The entry to select when nothing is selected yet; none for an empty list.
  std::optional<std::string> preferred() const;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  std::filesystem::path backups_dir_;
  std::vector<std::string> names_;
};

}  // namespace deckhort::app
