/*
 * Shows a non-modal dialog that plans which local backup folders to delete under keep-last, daily
 * and weekly counts, and starts the deletion as a job. Every change of the rules clears the
 * current plan, disables the delete button and asks plan_task_ for a new plan after a short pause.
 * start_plan runs plan_prune with a stop flag, and show_plan fills the table and the summary. The
 * same rules go to the offsite group for its own plan. ask_delete confirms and hands the plan to
 * on_delete_, and start_prune_job runs apply_prune with write claims on each folder to delete.
 */
#include "app/prune_dialog.h"

#include <string>
#include <utility>

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/backup_list.h"
#include "app/job_runner.h"
#include "app/latest_task.h"
#include "app/offsite_forget_group.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/screen_fit.h"
#include "app/window_context.h"
#include "deckhort/base/size_text.h"
#include "deckhort/base/text.h"

namespace deckhort::app {

namespace {

// Column indices of the table; COLUMN_COUNT sets how many there are.
enum Column { COL_NAME, COL_ACTION, COL_SIZE, COL_FREED, COL_REASON, COLUMN_COUNT };

// Clicking through a spin box gives one plan once the value rests, not one per step.
constexpr int PLAN_DELAY_MS = 300;

const char* const INFO_TEXT =
    "Behalten werden von jedem VirtualDJ-Ordner die neuesten Backups und je das neueste eines Tages und einer "
    "Woche. Jedes Backup, das gerade läuft, das neueste vollständige Backup und Ordner ohne "
    "Deckhort-Metadaten bleiben immer. Gelöscht werden nur ganze Backup-Ordner.";

// Picks the singular only for exactly one: 1 with Backup/Backups gives "1 Backup", and 0 gives "0
// Backups".
QString count_text(std::size_t count, const char* one, const char* many) {
  return QString::number(count) + QLatin1Char(' ') + QString::fromUtf8(count == 1 ? one : many);
}

}  // namespace

// The dialog is deleted on close and is not modal. The first plan starts right away instead of
// waiting for the delay used after rule changes.
PruneDialog::PruneDialog(QWidget* parent, WindowContext& context, std::function<void(PrunePlan)> on_delete)
    : QDialog(parent), context_(context), on_delete_(std::move(on_delete)) {
  setObjectName("prune_dialog");
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  setWindowTitle(QStringLiteral("Alte Backups aufräumen"));
  resize(900, 520);
  fit_into_screen(this);
  build();
  start_plan();
}

PruneDialog::~PruneDialog() = default;

// Each count allows 0 to 999 and replans on every change, through the delay in rules_changed.
QSpinBox* PruneDialog::add_count(const char* name, int value) {
  auto* box = new QSpinBox(this);
  box->setObjectName(name);
  box->setRange(0, 999);
  box->setValue(value);
  connect(box, &QSpinBox::valueChanged, this, &PruneDialog::rules_changed);
  return box;
}

void PruneDialog::build() {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(10, 10, 10, 10);
  auto* info = new QLabel(QString::fromUtf8(INFO_TEXT), this);
  info->setWordWrap(true);
  layout->addWidget(info);

  auto* choices = new QHBoxLayout();
  keep_last_ = add_count("prune_keep_last", 5);
  keep_daily_ = add_count("prune_keep_daily", 7);
  keep_weekly_ = add_count("prune_keep_weekly", 4);
  choices->addWidget(new QLabel(QStringLiteral("Die neuesten:"), this));
  choices->addWidget(keep_last_);
  choices->addSpacing(12);
  choices->addWidget(new QLabel(QStringLiteral("Tage mit je einem:"), this));
  choices->addWidget(keep_daily_);
  choices->addSpacing(12);
  choices->addWidget(new QLabel(QStringLiteral("Wochen mit je einem:"), this));
  choices->addWidget(keep_weekly_);
  choices->addStretch(1);
  layout->addLayout(choices);
  include_unmarked_ = new QCheckBox(QStringLiteral("Auch Ordner ohne Deckhort-Metadaten aufräumen"), this);
  include_unmarked_->setObjectName("prune_include_unmarked");
  connect(include_unmarked_, &QCheckBox::toggled, this, &PruneDialog::rules_changed);
  layout->addWidget(include_unmarked_);

  list_ = new QTreeWidget(this);
  list_->setObjectName("prune_list");
  list_->setColumnCount(COLUMN_COUNT);
  list_->setHeaderLabels({QStringLiteral("Backup"), QStringLiteral("Aktion"), QStringLiteral("Größe"),
                          QStringLiteral("Wird frei"), QStringLiteral("Grund")});
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->header()->setStretchLastSection(true);
  layout->addWidget(list_, 1);

  summary_ = new QLabel(this);
  summary_->setObjectName("prune_summary");
  summary_->setWordWrap(true);
  layout->addWidget(summary_);
  offsite_ = new OffsiteForgetGroup(context_, this);
  layout->addWidget(offsite_);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  delete_button_ = new QPushButton(QStringLiteral("Löschen …"), this);
  delete_button_->setObjectName("prune_delete");
  auto* close_button = new QPushButton(QStringLiteral("Schließen"), this);
  close_button->setObjectName("prune_close");
  close_button->setDefault(true);
  buttons->addWidget(delete_button_);
  buttons->addWidget(close_button);
  layout->addLayout(buttons);

  // This must exist before the constructor's start_plan, which runs through it. The delay merges
  // fast changes into one plan.
  plan_task_ = new LatestTask(
      context_.jobs(), PLAN_DELAY_MS, [this] { start_plan(); }, this);
  connect(delete_button_, &QPushButton::clicked, this, &PruneDialog::ask_delete);
  connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
}

// Reads the four controls at the time of the call. start_plan takes one copy for the offsite group
// and another for the planning job.
PruneRules PruneDialog::rules() const {
  PruneRules rules;
  rules.keep_last = keep_last_->value();
  rules.keep_daily = keep_daily_->value();
  rules.keep_weekly = keep_weekly_->value();
  rules.include_unmarked = include_unmarked_->isChecked();
  return rules;
}

// Clears the plan and disables the delete button at once, before the delayed replan, so a plan
// made under older rules cannot be deleted during the delay.
void PruneDialog::rules_changed() {
  plan_.reset();
  delete_button_->setEnabled(false);
  plan_task_->request();
}

void PruneDialog::start_plan() {
  plan_.reset();
  delete_button_->setEnabled(false);
  summary_->setText(QStringLiteral("Wird berechnet …"));
  // The offsite group gets the same rules, so both plans follow the controls.
  offsite_->_plan_forget(rules());
  // A slower earlier plan must not stand for the rules now chosen.
  plan_task_->run([root = context_.paths.backups_dir,
                   rules = rules()](const std::atomic<bool>& stop) { return plan_prune(root, rules, &stop); },
                  [this](PrunePlan plan) { show_plan(std::move(plan)); });
}

// Sizes and freed bytes are shown only for folders to delete; kept ones leave those columns empty.
void PruneDialog::show_plan(PrunePlan plan) {
  list_->clear();
  for (const PruneEntry& entry : plan.entries) {
    auto* item = new QTreeWidgetItem(list_);
    // The same text as the selectors show, so a backup is found again under the same name.
    item->setText(COL_NAME, qt_shown(context_.backups().label_of(entry.name)));
    item->setToolTip(COL_NAME, qt_shown(entry.name));
    item->setText(COL_ACTION, entry.remove ? QStringLiteral("löschen") : QStringLiteral("behalten"));
    if (entry.remove) {
      item->setText(COL_SIZE, qt_text(format_bytes(entry.bytes)));
      item->setText(COL_FREED, qt_text(format_bytes(entry.bytes_freed)));
      item->setForeground(COL_ACTION, QColor(0xb0, 0x00, 0x20));
    }
    item->setText(COL_REASON, qt_text(entry.reason));
  }
  // Only the columns before COL_REASON are fitted; the last one stretches.
  for (int column = 0; column < COL_REASON; ++column) list_->resizeColumnToContents(column);
  const std::size_t going = plan.remove_count();
  if (going == 0) {
    summary_->setText(QStringLiteral("Nach diesen Regeln ist nichts zu löschen."));
  } else {
    summary_->setText(QStringLiteral("%1 von %2 Backups %3 gelöscht, %4 würden frei.")
                          .arg(static_cast<qulonglong>(going))
                          .arg(static_cast<qulonglong>(plan.entries.size()))
                          .arg(going == 1 ? QStringLiteral("würde") : QStringLiteral("würden"))
                          .arg(qt_text(format_bytes(plan.bytes_freed))));
  }
  // A plan cut short by its stop flag is shown but cannot be deleted.
  delete_button_->setEnabled(going > 0 && !plan.stopped);
  plan_ = std::move(plan);
}

void PruneDialog::ask_delete() {
  // Does nothing without a finished plan, or when the plan deletes nothing.
  if (!plan_ || plan_->remove_count() == 0) return;
  const QString question = count_text(plan_->remove_count(), "Backup", "Backups") +
                           QStringLiteral(" endgültig löschen? ") + qt_text(format_bytes(plan_->bytes_freed)) +
                           QStringLiteral(" würden frei.");
  // The dialog deletes itself on close, so the answer checks self before touching the plan. The
  // plan is then moved into on_delete_, and the dialog accepts and closes.
  QPointer<PruneDialog> self(this);
  context_.prompter().ask_yes_no(QStringLiteral("Alte Backups löschen"), question, [self](bool yes) {
    if (!self || !yes || !self->plan_) return;
    if (self->on_delete_) self->on_delete_(std::move(*self->plan_));
    self->accept();
  });
}

// Claims each folder to delete for writing when the job starts; kept folders are not claimed. The
// root path appears in the job title.
void start_prune_job(WindowContext& context, JobPanel* panel, PrunePlan plan) {
  const std::string root = displayable(path_text(plan.backups_root));
  std::vector<FolderClaim> going;
  for (const PruneEntry& entry : plan.entries) {
    if (entry.remove) going.push_back({entry.folder, FolderUse::writes});
  }
  context.start_job({"prune",
                     "Starte Aufräumen: " + root,
                     panel,
                     [&context, plan = std::move(plan)](JobContext& job) {
                       job.set_operation("apply_prune");
                       const PruneResult result = apply_prune(plan, [&job](const std::string& line) { job.log(line); });
                       job.set_operation({});
                       job.log(result.message);
                       // The backup lists are refreshed whether or not the prune succeeded; only a
                       // failure adds an error box.
                       job.on_ui([&context, ok = result.ok, message = qt_text(result.message)] {
                         context._refresh_backups();
                         if (!ok) context.prompter().show_error(QStringLiteral("Fehler"), message);
                       });
                     },
                     {},
                     std::move(going)});
}

}  // namespace deckhort::app
