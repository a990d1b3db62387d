#include "app/job_panel.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/log_pane.h"

namespace deckhort::app {

JobPanel::JobPanel(JobRunner& jobs, const QString& name, int log_lines, bool pane_grows, QWidget* parent)
    : QWidget(parent), jobs_(jobs) {
  setObjectName(QStringLiteral("job_panel_") + name);
  actions_ = new QHBoxLayout;
  actions_->setSpacing(0);
  cancel_ = new QPushButton(QStringLiteral("Abbrechen"), this);
  cancel_->setObjectName(QStringLiteral("cancel_") + name);
  cancel_->setEnabled(false);
  cancel_->setToolTip(QStringLiteral("Hält den Auftrag an, sobald die laufenden Kopien fertig sind."));
  actions_->addWidget(cancel_);
  actions_->addStretch(1);

  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("pb_") + name);
  bar_->setRange(0, 100);
  bar_->setValue(0);
  // The text stays empty until a job reports; then it reads "42 % – 1,2 GB von 7,4 GB – …".
  bar_->setFormat(QString());
  bar_->setTextVisible(true);
  bar_->setAlignment(Qt::AlignCenter);

  pane_ = new LogPane(log_lines, this);
  pane_->setObjectName(QStringLiteral("log_") + name);
  if (!pane_grows) pane_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addLayout(actions_);
  layout->addWidget(bar_);
  layout->addWidget(pane_, pane_grows ? 1 : 0);

  connect(cancel_, &QPushButton::clicked, this, &JobPanel::cancel);
}

void JobPanel::add_action(QWidget* widget, int spacing_after) {
  // Each action goes in before the cancel button, followed by its spacing.
  const int at = action_count_ * 2;
  actions_->insertWidget(at, widget);
  actions_->insertSpacing(at + 1, spacing_after);
  ++action_count_;
}

void JobPanel::job_started(JobId id) {
  running_.insert(id);
  cancel_->setEnabled(true);
}

void JobPanel::job_ended(JobId id) {
  running_.erase(id);
  cancel_->setEnabled(job_running());
}

void JobPanel::cancel() {
  for (const JobId id : running_) jobs_.stop(id);
  cancel_->setEnabled(false);
}

}  // namespace deckhort::app
