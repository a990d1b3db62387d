#pragma once

// The read-only selector of backups that the migration and restore tabs show, over the one
// BackupList they share. Its selection is a folder name of its own. A refresh selects the
// list's preferred entry (the newest complete full backup) unless the user picked one by hand
// and it is still listed. A name set that is not listed still shows, as the placeholder.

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
  // Selects as the user's own pick would.
  void set_selection(const std::string& name);

 signals:
  // The user picked an entry.
  void picked();

 private:
  // After a refresh: the list's preferred entry unless a hand-picked one is still listed.
  void list_refreshed();
  void show_selection();

  BackupList& backups_;
  std::string selection_;
  bool picked_by_hand_ = false;
};

}  // namespace deckhort::app
