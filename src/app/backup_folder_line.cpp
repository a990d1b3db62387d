/*
 * Shows and changes where backups go. The line displays the context's backups_dir, prefixed "nicht
 * erreichbar" when it is not a directory. "Ändern …" refuses while any job runs, asks the prompter
 * for a folder, then updates the context, the label and the window settings in that order, storing
 * the default data/backups as an empty string.
 */
#include "app/backup_folder_line.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/window_context.h"
#include "deckhort/base/error.h"
#include "deckhort/base/text.h"

namespace deckhort::app {

namespace fs = std::filesystem;

bool backup_folder_reachable(const fs::path& folder) {
  std::error_code error;
  // The error_code overload turns a filesystem error, such as a missing drive or denied access,
  // into false instead of throwing.
  return fs::is_directory(folder, error);
}

bool backup_folder_usable(const WindowContext& context) {
  // An empty setting means the default folder, which counts as usable even when it does not exist
  // yet.
  return context.window_settings().backups_folder.empty() || backup_folder_reachable(context.paths.backups_dir);
}

BackupFolderLine::BackupFolderLine(WindowContext& context, QWidget* parent) : QWidget(parent), context_(context) {
  setObjectName("backup_folder_line");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new QLabel(QStringLiteral("Backup-Ordner:"), this));
  folder_label_ = new QLabel(this);
  folder_label_->setObjectName("backup_folder_label");
  folder_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  layout->addWidget(folder_label_, 1);
  change_button_ = new QPushButton(QStringLiteral("Ändern …"), this);
  change_button_->setObjectName("change_backup_folder_button");
  layout->addWidget(change_button_);
  connect(change_button_, &QPushButton::clicked, this, &BackupFolderLine::_choose_backup_folder);
  _show_backup_folder();
}

bool BackupFolderLine::_show_backup_folder() {
  const fs::path& folder = context_.paths.backups_dir;
  const QString shown = qt_text(displayable(path_text(fs::path(folder).make_preferred())));
  const bool reachable = backup_folder_reachable(folder);
  folder_label_->setText(reachable ? shown : QStringLiteral("nicht erreichbar: ") + shown);
  return reachable;
}

void BackupFolderLine::_choose_backup_folder() {
  // A job reads the folder while it runs: the next job takes the new one.
  if (context_.jobs().running() > 0) {
    context_.prompter().show_error(
        QStringLiteral("Fehler"),
        QStringLiteral("Der Backup-Ordner lässt sich erst ändern, wenn kein Vorgang mehr läuft."));
    return;
  }
  context_.prompter().choose_folder(
      QStringLiteral("Backup-Ordner wählen"), qt_text(path_text(context_.paths.backups_dir)),
      [this](std::optional<QString> chosen) {
        // Checked again because a job may have started while the dialog was open; a cancelled
        // dialog gives no value.
        if (!chosen || context_.jobs().running() > 0) return;
        const fs::path folder = path_from_utf8(utf8(*chosen));
        const bool is_default = folder.lexically_normal() == (context_.paths.data_dir / "backups").lexically_normal();
        WindowSettings settings = context_.window_settings();
        // Choosing the default folder clears the setting instead of storing its path.
        settings.backups_folder = is_default ? std::string{} : path_text(folder);
        context_.set_backups_dir(folder);
        _show_backup_folder();
        try {
          // If saving fails the error is shown, but the new folder stays in use in the context and
          // the label.
          context_.set_window_settings(settings);
        } catch (const Error& e) {
          context_.prompter().show_error(QStringLiteral("Fehler"), qt_text(e.what()));
        }
      });
}

}  // namespace deckhort::app
