#pragma once

// The read-only selector of backup folder names that the migration and restore tabs share in
// kind. Its selection is a text of its own: a refresh replaces the choices but never a
// selection already made, even one whose folder has gone, which then still shows.

#include <string>
#include <vector>

#include <QComboBox>

namespace deckhort::app {

class BackupSelector : public QComboBox {
  Q_OBJECT

 public:
  explicit BackupSelector(QWidget* parent = nullptr);

  // The selected name, as the user picked it or the refresh chose it; empty for none.
  const std::string& selection() const { return selection_; }
  void set_selection(const std::string& name);

  // New choices, newest first. Selects the first one when nothing is selected yet.
  void set_choices(const std::vector<std::string>& names);

 signals:
  // The user picked an entry.
  void picked(const QString& name);

 private:
  void show_selection();

  std::string selection_;
};

}  // namespace deckhort::app
