#pragma once

// The "Auslagern" group of the backup tab: copies of complete backups in a restic repository
// off the machine. The repository's address is remembered in the window's settings, its
// password in the system's credential store (SecretStore); restic gets it through its
// environment only. "Repository anlegen" sets one up, "Jetzt auslagern" uploads the newest
// complete backup as a job of its own (progress, "Abbrechen", its own log file), and with
// "Nach jeder vollständigen Sicherung auslagern" every complete backup of the tab follows;
// "Repository prüfen" runs restic's check.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <QGroupBox>

#include "deckhort/offsite/restic_runner.h"

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace deckhort::app {

class JobContext;
class JobPanel;
class WindowContext;

class OffsiteGroup : public QGroupBox {
  Q_OBJECT

 public:
  explicit OffsiteGroup(WindowContext& context, QWidget* parent = nullptr);

  void _init_repository();
  // `restic check`, reading a tenth of the data as well.
  void _check_repository();
  void _upload_now();
  // The upload of one backup folder, as after a complete backup.
  void _upload_backup(const std::filesystem::path& backup_dir);

 private:
  // The repository with its password (typed now, else from the store), then `go` with it; an
  // error box and nothing else when there is no address or no password.
  void with_repository(std::function<void(offsite::Repository)> go);
  void remember_choices();
  static void _upload_job(JobContext& job, WindowContext& context, const offsite::Repository& repository,
                          const std::filesystem::path& backup_dir);

  WindowContext& context_;
  QLineEdit* repository_entry_ = nullptr;
  QLineEdit* password_entry_ = nullptr;
  QLineEdit* s3_key_id_entry_ = nullptr;  // for "s3:" addresses; kept like the password
  QLineEdit* s3_secret_entry_ = nullptr;
  QCheckBox* after_backup_check_ = nullptr;
  QPushButton* init_button_ = nullptr;
  QPushButton* check_button_ = nullptr;
  QPushButton* upload_button_ = nullptr;
  JobPanel* panel_ = nullptr;
};

}  // namespace deckhort::app
