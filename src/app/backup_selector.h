#pragma once

// The read-only selector of backups that the migration and restore tabs show, over the one
// BackupList they share. Its selection is a folder name of its own: a refresh of the list
// never replaces a selection already made, even one whose folder has gone, which then still
// shows.

#include <string>

#include <QComboBox>

namespace deckhort::app {

class BackupList;

class BackupSelector : public QComboBox {
  Q_OBJECT

 public:
  BackupSelector(BackupList& backups, QWidget* parent = nullptr);

  // The selected folder name, as the user picked it or the refresh chose it; empty for none.
  const std::string& selection() const { return selection_; }
  void set_selection(const std::string& name);

 signals:
  // The user picked an entry.
  void picked();

 private:
  // After a refresh: the list's preferred entry when nothing is selected yet.
  void list_refreshed();
  void show_selection();

  BackupList& backups_;
  std::string selection_;
};

}  // namespace deckhort::app
