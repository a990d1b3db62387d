/*
 * Lists the snapshots of the offsite repository and restores a selected one in two steps.
 * _list_snapshots fetches the list through jobs().run_then_callback, whose second function fills
 * the list and keeps each snapshot's id in the item's data. _fetch_and_restore runs a restore job
 * on the tab's panel that fetches the snapshot into the backups folder. Then, through job.on_ui,
 * it refreshes the local backups and hands the new folder's name to restore_local_. Both pass no
 * typed secrets to with_offsite_repository.
 */
#include "app/offsite_snapshots_group.h"

#include <filesystem>

#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/backup_list.h"
#include "app/job_panel.h"
#include "app/job_runner.h"
#include "app/offsite_access.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/window_context.h"
#include "deckhort/base/progress_text.h"
#include "deckhort/base/text.h"
#include "deckhort/offsite/offsite.h"

namespace deckhort::app {

namespace fs = std::filesystem;

namespace {

// The snapshot id is kept under this role, apart from the shown label, so a selection maps back to
// its id whatever the label says.
constexpr int SnapshotIdRole = Qt::UserRole;

}  // namespace

// Joins the fields with " · " in the order time, host, kind, size. An empty host and a kind that
// backup_kind_from_name does not recognise are left out.
std::string offsite_snapshot_label(const offsite::OffsiteSnapshot& snapshot) {
  const std::string separator = " · ";
  const std::string& stamp = snapshot.stamp;
  // The stamp "yy-mm-dd_HH-MM-SS" as the record's time, which the local list shows.
  const std::string time = stamp.size() == 17
                               ? backup_time_text("20" + stamp.substr(0, 8) + "T" + stamp.substr(9, 2) + ":" +
                                                      stamp.substr(12, 2) + ":" + stamp.substr(15, 2),
                                                  true)
                               : stamp;
  // The time comes from a 17-character stamp such as 26-12-15_07-05-33, which becomes
  // 2026-12-15T07:05:33 before backup_time_text formats it. A stamp of any other length is shown
  // as it is.
  std::string label = "ausgelagert" + separator + time;
  if (!snapshot.host.empty()) label += separator + snapshot.host;
  if (const auto kind = backup_kind_from_name(snapshot.kind)) label += separator + backup_kind_label(*kind);
  // A snapshot without a known size says so rather than showing zero bytes.
  return label + separator + (snapshot.bytes ? german_bytes(*snapshot.bytes) : std::string("Größe unbekannt"));
}

// panel and restore_local are kept for later jobs. The list stays empty until the list button is
// pressed.
OffsiteSnapshotsGroup::OffsiteSnapshotsGroup(WindowContext& context, JobPanel* panel,
                                             std::function<void(const std::string&)> restore_local, QWidget* parent)
    : QGroupBox(QStringLiteral("Ausgelagerte Backups"), parent),
      context_(context),
      panel_(panel),
      restore_local_(std::move(restore_local)) {
  setObjectName("offsite_snapshots_group");
  list_ = new QListWidget(this);
  list_->setObjectName("offsite_snapshot_list");
  list_->setMaximumHeight(110);
  list_button_ = new QPushButton(QStringLiteral("Liste laden"), this);
  list_button_->setObjectName("offsite_list_button");
  fetch_button_ = new QPushButton(QStringLiteral("Zurückholen und wiederherstellen"), this);
  fetch_button_->setObjectName("offsite_fetch_button");
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(list_button_);
  buttons->addWidget(fetch_button_);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(list_);
  layout->addLayout(buttons);
  connect(list_button_, &QPushButton::clicked, this, &OffsiteSnapshotsGroup::_list_snapshots);
  connect(fetch_button_, &QPushButton::clicked, this, &OffsiteSnapshotsGroup::_fetch_and_restore);
}

void OffsiteSnapshotsGroup::_list_snapshots() {
  with_offsite_repository(context_, TypedSecrets{}, [this](offsite::Repository repository) {
    // Stays disabled until the result arrives, so a second listing cannot start over the first.
    list_button_->setEnabled(false);
    context_.jobs().run_then_callback(
        this,
        [repository, closing = context_.closing()] {
          offsite::OffsiteOptions options;
          options.stop_requested = closing;
          return offsite::list_snapshots(repository, options);
        },
        [this](offsite::SnapshotList listed) {
          list_button_->setEnabled(true);
          // The old entries go before the result is checked, so a failed listing leaves the list
          // empty rather than stale.
          list_->clear();
          if (!listed.ok) {
            context_.prompter().show_error(QStringLiteral("Fehler"), qt_text(listed.message));
            return;
          }
          for (const offsite::OffsiteSnapshot& snapshot : listed.snapshots) {
            auto* item = new QListWidgetItem(qt_shown(offsite_snapshot_label(snapshot)), list_);
            item->setData(SnapshotIdRole, qt_text(snapshot.id));
          }
        });
  });
}

void OffsiteSnapshotsGroup::_fetch_and_restore() {
  const QListWidgetItem* item = list_->currentItem();
  if (item == nullptr) {
    context_.prompter().show_error(QStringLiteral("Fehler"),
                                   QStringLiteral("Bitte ein ausgelagertes Backup auswählen."));
    return;
  }
  // The id is read now and copied into the job, so changing the selection later does not change
  // what is fetched.
  const std::string id = utf8(item->data(SnapshotIdRole).toString());
  with_offsite_repository(context_, TypedSecrets{}, [this, id](offsite::Repository repository) {
    WindowContext& context = context_;
    context_.start_job(
        {"restore", "Hole ausgelagertes Backup zurück: " + id.substr(0, 8), panel_,
         [&context, repository, id, root = context_.paths.backups_dir, restore = restore_local_](JobContext& job) {
           offsite::OffsiteOptions options;
           options.log_line = [&job](const std::string& text) { job.log(text); };
           options.stop_requested = job.copy_options().stop_requested;
           job.set_operation("restore_snapshot");
           const Result fetched = offsite::restore_snapshot(repository, id, root, options);
           job.set_operation({});
           job.log(fetched.message);
           job.on_ui([&context, fetched, restore] {
             if (!fetched.ok) {
               // A fetch stopped by the user ends without an error box.
               if (!fetched.details.stopped.value_or(false)) {
                 context.prompter().show_error(QStringLiteral("Fehler"), qt_text(fetched.message));
               }
               return;
             }
             // The local list is refreshed first, so the fetched folder is known before
             // restore_local_ receives only that folder's name.
             context._refresh_backups();
             restore(path_text(path_from_utf8(*fetched.details.backup_dir).filename()));
           });
         }});
  });
}

}  // namespace deckhort::app
