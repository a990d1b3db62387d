/*
 * Builds the group box that sends complete backups to an offsite repository, and turns its three
 * buttons and the after-backup hook into jobs. Each action first goes through with_repository,
 * which saves the typed address and checkbox state, then hands the repository to a job started
 * with context_.start_job on panel_. The job functions capture the WindowContext by reference and
 * the repository and paths by value, never this. They report failures back through job.on_ui as an
 * error box. job_options wires each offsite call's log lines, stop flag and progress into the
 * running JobContext.
 */
#include "app/offsite_group.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/backup_list.h"
#include "app/job_panel.h"
#include "app/job_runner.h"
#include "app/offsite_access.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/window_context.h"
#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/offsite/offsite.h"

namespace deckhort::app {

namespace fs = std::filesystem;

namespace {

// Every error box of this file uses the same title through the window's prompter.
void show_error(WindowContext& context, const QString& message) {
  context.prompter().show_error(QStringLiteral("Fehler"), message);
}

// Builds the options for one offsite call inside a job. The log and progress callbacks hold a
// reference to job, so the options must not outlive the job function that created them. The stop
// flag is the job's own, so cancelling the job reaches the offsite call.
offsite::OffsiteOptions job_options(JobContext& job) {
  offsite::OffsiteOptions options;
  options.log_line = [&job](const std::string& text) { job.log(text); };
  options.stop_requested = job.copy_options().stop_requested;
  options.progress = [&job](const offsite::UploadProgress& progress) {
    constexpr std::int64_t steps = 1000;
    // The fraction is scaled to whole thousandths and capped: 0.4567 gives step 456 of 1000, and a
    // fraction of 1.2 gives 1000. The byte counts are passed on unchanged beside the step.
    const auto step = std::min(static_cast<std::int64_t>(progress.fraction * steps), steps);
    job.progress_bytes(step, steps, {}, progress.bytes_done, progress.bytes_total);
  };
  return options;
}

}  // namespace

// Lays out the address, password and S3 key fields with the init and check buttons, the
// after-backup checkbox, and a JobPanel that carries the upload button. Only the address and the
// checkbox start from the window settings; the secret fields start empty.
OffsiteGroup::OffsiteGroup(WindowContext& context, QWidget* parent)
    : QGroupBox(QStringLiteral("Auslagern"), parent), context_(context) {
  setObjectName("offsite_group");
  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel(QStringLiteral("Repository:"), this), 0, 0);
  repository_entry_ = new QLineEdit(qt_text(context_.window_settings().offsite_repository), this);
  repository_entry_->setObjectName("offsite_repository_entry");
  repository_entry_->setPlaceholderText(QStringLiteral("Ordner, sftp:…, s3:…, rest:…, rclone:…"));
  grid->addWidget(repository_entry_, 0, 1);
  grid->addWidget(new QLabel(QStringLiteral("Passwort:"), this), 1, 0);
  password_entry_ = new QLineEdit(this);
  password_entry_->setObjectName("offsite_password_entry");
  password_entry_->setEchoMode(QLineEdit::Password);
  password_entry_->setPlaceholderText(QStringLiteral("im Schlüsselbund des Systems gespeichert"));
  grid->addWidget(password_entry_, 1, 1);
  grid->addWidget(new QLabel(QStringLiteral("S3-Schlüssel:"), this), 2, 0);
  auto* s3_keys = new QHBoxLayout;
  s3_key_id_entry_ = new QLineEdit(this);
  s3_key_id_entry_->setObjectName("offsite_s3_key_id_entry");
  s3_key_id_entry_->setPlaceholderText(QStringLiteral("Schlüssel-ID (nur für s3:…)"));
  s3_secret_entry_ = new QLineEdit(this);
  s3_secret_entry_->setObjectName("offsite_s3_secret_entry");
  s3_secret_entry_->setEchoMode(QLineEdit::Password);
  s3_secret_entry_->setPlaceholderText(QStringLiteral("geheimer Schlüssel"));
  s3_keys->addWidget(s3_key_id_entry_);
  s3_keys->addWidget(s3_secret_entry_);
  grid->addLayout(s3_keys, 2, 1);
  init_button_ = new QPushButton(QStringLiteral("Repository anlegen"), this);
  init_button_->setObjectName("offsite_init_button");
  grid->addWidget(init_button_, 0, 2);
  check_button_ = new QPushButton(QStringLiteral("Repository prüfen"), this);
  check_button_->setObjectName("offsite_check_button");
  grid->addWidget(check_button_, 1, 2);
  after_backup_check_ = new QCheckBox(QStringLiteral("Nach jeder vollständigen Sicherung auslagern"), this);
  after_backup_check_->setObjectName("offsite_after_backup_check");
  after_backup_check_->setChecked(context_.window_settings().offsite_after_backup);
  grid->addWidget(after_backup_check_, 3, 1);
  grid->setColumnStretch(1, 1);

  upload_button_ = new QPushButton(QStringLiteral("Jetzt auslagern"), this);
  upload_button_->setObjectName("offsite_upload_button");
  panel_ = new JobPanel(context_.jobs(), QStringLiteral("offsite"), 5, false, this);
  panel_->add_action(upload_button_);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(panel_);

  connect(init_button_, &QPushButton::clicked, this, &OffsiteGroup::_init_repository);
  connect(check_button_, &QPushButton::clicked, this, &OffsiteGroup::_check_repository);
  connect(upload_button_, &QPushButton::clicked, this, &OffsiteGroup::_upload_now);
  // Toggling the checkbox or finishing an edit of the address saves both at once. The password and
  // S3 fields are never written to the settings here.
  connect(after_backup_check_, &QCheckBox::toggled, this, &OffsiteGroup::remember_choices);
  connect(repository_entry_, &QLineEdit::editingFinished, this, &OffsiteGroup::remember_choices);
  // Replaces the context's after-backup hook with this group's. The checkbox is read when a backup
  // completes, not now, so unchecking it later stops further uploads.
  context_.after_complete_backup = [this](const fs::path& backup_dir) {
    if (after_backup_check_->isChecked()) _upload_backup(backup_dir);
  };
}

// Saves the trimmed address and the checkbox only when either differs from the stored settings, so
// repeated signals write nothing. A failed save is shown as an error box instead of leaving the
// slot with an exception, and the widgets keep their values.
void OffsiteGroup::remember_choices() {
  const std::string location = trim(utf8(repository_entry_->text()));
  WindowSettings settings = context_.window_settings();
  if (settings.offsite_repository == location && settings.offsite_after_backup == after_backup_check_->isChecked()) {
    return;
  }
  settings.offsite_repository = location;
  settings.offsite_after_backup = after_backup_check_->isChecked();
  try {
    context_.set_window_settings(settings);
  } catch (const Error& e) {
    show_error(context_, qt_text(e.what()));
  }
}

// Saves the address first so the lookup below sees what is typed now. The typed password and both
// S3 fields go along as they are, even when empty.
void OffsiteGroup::with_repository(std::function<void(offsite::Repository)> go) {
  remember_choices();
  with_offsite_repository(context_, {password_entry_->text(), s3_key_id_entry_->text(), s3_secret_entry_->text()},
                          std::move(go));
}

void OffsiteGroup::_init_repository() {
  with_repository([this](offsite::Repository repository) {
    // The job function gets this local reference and a copy of the repository instead of this, so
    // it needs none of the group's widgets while it runs.
    WindowContext& context = context_;
    context_.start_job({"offsite", "Lege Repository an: " + displayable(offsite::shown_location(repository.location)),
                        panel_, [&context, repository](JobContext& job) {
                          job.set_operation("init_repository");
                          const Result result = offsite::init_repository(repository, job_options(job));
                          job.set_operation({});
                          job.log(result.message);
                          // The message is copied into the UI callback as a QString because result
                          // ends with the job function.
                          if (!result.ok)
                            job.on_ui([&context, m = qt_text(result.message)] { show_error(context, m); });
                        }});
  });
}

void OffsiteGroup::_check_repository() {
  with_repository([this](offsite::Repository repository) {
    WindowContext& context = context_;
    context_.start_job({"offsite", "Prüfe Repository: " + displayable(offsite::shown_location(repository.location)),
                        panel_, [&context, repository](JobContext& job) {
                          // Passed to check_repository as the share of data to read back, a tenth
                          // of it.
                          constexpr double READ_PERCENT = 10;
                          job.set_operation("check_repository");
                          const Result result = offsite::check_repository(repository, READ_PERCENT, job_options(job));
                          job.set_operation({});
                          job.log(result.message);
                          // A run stopped by the user is only logged; any other failure also opens
                          // an error box.
                          if (!result.ok && !result.details.stopped.value_or(false)) {
                            job.on_ui([&context, m = qt_text(result.message)] { show_error(context, m); });
                          }
                        }});
  });
}

void OffsiteGroup::_upload_now() {
  // preferred() names the backup folder to send, and the name is joined to the backups folder.
  // Without one, only an error box appears and no job starts.
  const std::optional<std::string> newest = context_.backups().preferred();
  if (!newest) {
    show_error(context_, QStringLiteral("Kein vollständiges Backup zum Auslagern gefunden."));
    return;
  }
  _upload_backup(context_.paths.backups_dir / path_from_utf8(*newest));
}

void OffsiteGroup::_upload_backup(const fs::path& backup_dir) {
  // backup_dir is copied into both lambdas because the caller's path, such as the one given to
  // after_complete_backup, need not live until the job runs.
  with_repository([this, backup_dir](offsite::Repository repository) {
    WindowContext& context = context_;
    context_.start_job(
        {"offsite", "Lagere aus: " + displayable(path_text(backup_dir)), panel_,
         [&context, repository, backup_dir](JobContext& job) { _upload_job(job, context, repository, backup_dir); }});
  });
}

// Static, so the job touches nothing of the group. Success and a user stop end with the log line
// alone; any other failure adds an error box.
void OffsiteGroup::_upload_job(JobContext& job, WindowContext& context, const offsite::Repository& repository,
                               const fs::path& backup_dir) {
  job.set_operation("upload_backup");
  const offsite::UploadResult upload = offsite::upload_backup(repository, backup_dir, job_options(job));
  job.set_operation({});
  job.log(upload.result.message);
  if (upload.result.ok || upload.result.details.stopped.value_or(false)) return;
  job.on_ui([&context, message = qt_text(upload.result.message)] { show_error(context, message); });
}

}  // namespace deckhort::app
