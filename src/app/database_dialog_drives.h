#pragma once

// One music drive's part of the "Pfade anpassen …" dialog: the drive as the backup recorded it,
// the folders of its database's songs with their counts and where each ends up, and the one rule
// its paths take (its root at backup time -> the root typed here), filled in with the root the
// same drive has now. A drive that is not attached takes no rule: its row is off.

#include <string>

#include <QGroupBox>

#include "deckhort/backups/drive_move.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace deckhort::app {

class Prompter;

// The root typed for one drive, by the drive's folder below the backup's drives/.
struct DriveNewRoot {
  std::string folder;
  std::string root;
};

class DriveRuleGroup : public QGroupBox {
  Q_OBJECT

 public:
  // `root` fills the rule's new root (the offered one, or what was typed before).
  DriveRuleGroup(const DriveDatabaseOffer& offer, const std::string& root, Prompter& prompter, QWidget* parent);

  const DriveDatabaseOffer& offer() const { return offer_; }
  DriveNewRoot new_root() const;
  // The German reason the typed root cannot be used; empty when it can (or is empty).
  std::string problem() const;

 signals:
  void edited();

 private:
  void root_edited();
  void choose_folder();

  DriveDatabaseOffer offer_;
  Prompter& prompter_;
  QLineEdit* root_ = nullptr;
  QTableWidget* prefixes_ = nullptr;
};

// "MUSIK (E:) – 1.204 Songs", as the backup recorded the drive.
std::string drive_group_title(const DriveDatabaseOffer& offer);

}  // namespace deckhort::app
