/*
 * A group box in the prune dialog that previews and carries out the removal of off-site snapshots.
 * _plan_forget stores the keep rules and clears the old plan. Once a repository with its secrets
 * is at hand, it runs a forget_snapshots dry run through the job runner. show_plan accepts only
 * the reply to the newest request and enables the button when something would be removed.
 * _ask_forget asks a yes/no question and then runs the real forget with the same repository and
 * rules. The repository is kept between plans and is dropped after a failed dry run.
 */
#include "app/offsite_forget_group.h"

#include <utility>

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include "app/job_runner.h"
#include "app/offsite_access.h"
#include "app/prompter.h"
#include "app/qt_text.h"
#include "app/window_context.h"

namespace deckhort::app {

OffsiteForgetGroup::OffsiteForgetGroup(WindowContext& context, QWidget* parent)
    : QGroupBox(QStringLiteral("Ausgelagerte Backups im Repository"), parent), context_(context) {
  setObjectName("prune_offsite_group");
  summary_ = new QLabel(this);
  summary_->setObjectName("prune_offsite_summary");
  summary_->setWordWrap(true);
  forget_button_ = new QPushButton(QStringLiteral("Im Repository entfernen …"), this);
  forget_button_->setObjectName("prune_offsite_forget");
  // The button stays disabled until show_plan finds something to remove.
  forget_button_->setEnabled(false);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(summary_, 1);
  layout->addWidget(forget_button_);
  connect(forget_button_, &QPushButton::clicked, this, &OffsiteForgetGroup::_ask_forget);
  // Without an address, _plan_forget returns before starting any request, so this text stays.
  if (context_.window_settings().offsite_repository.empty()) {
    summary_->setText(QStringLiteral("Kein Repository eingerichtet (Vollsicherung, „Auslagern“)."));
  }
}

void OffsiteForgetGroup::_plan_forget(const PruneRules& rules) {
  // Only keep_last, keep_daily and keep_weekly are carried over into the off-site rules.
  rules_ = {rules.keep_last, rules.keep_daily, rules.keep_weekly};
  plan_.reset();
  // Clearing the plan and the button first means no removal can act on a plan made for older rules
  // while the new one is computed.
  forget_button_->setEnabled(false);
  if (context_.window_settings().offsite_repository.empty()) return;
  const std::uint64_t request = ++request_;
  // The dialog may be destroyed before the store or the job answers; each callback checks self
  // before touching members.
  QPointer<OffsiteForgetGroup> self(this);
  const auto plan = [self, request, rules = rules_, &jobs = context_.jobs(),
                     closing = context_.closing()](offsite::Repository repository) {
    // A secret reply that arrives after a newer _plan_forget call is ignored.
    if (!self || request != self->request_) return;
    self->repository_ = repository;
    self->summary_->setText(QStringLiteral("Wird berechnet …"));
    jobs.run_then_callback(
        self,
        [repository, rules, closing] {
          offsite::OffsiteOptions options;
          options.stop_requested = closing;
          // The flag false here, and true in _ask_forget, is the only difference between the
          // preview and the removal.
          return offsite::forget_snapshots(repository, rules, false, options);
        },
        [self, request](offsite::ForgetResult result) {
          if (self) self->show_plan(request, std::move(result));
        });
  };
  // The password is read once per dialog; the store is asked again only after a failure.
  if (repository_) {
    plan(*repository_);
  } else {
    with_offsite_repository(context_, TypedSecrets{}, plan);
  }
}

void OffsiteForgetGroup::show_plan(std::uint64_t request, offsite::ForgetResult plan) {
  // The job callback passes its own request number, so a result from superseded rules is dropped
  // here.
  if (request != request_) return;
  if (!plan.ok) {
    // Dropping the cached repository makes the next plan read the secrets again, for example after
    // a wrong password.
    repository_.reset();
    summary_->setText(qt_shown(plan.message));
    return;
  }
  // Example: 3 removed and 7 kept gives "3 von 10 … würden entfernt"; with exactly 1 removed the
  // verb is "würde".
  const std::size_t going = plan.removed.size();
  summary_->setText(going == 0 ? QStringLiteral("Im Repository ist nach diesen Regeln nichts zu entfernen.")
                               : QStringLiteral("Im Repository %1 von %2 ausgelagerten Backups %3 entfernt.")
                                     .arg(static_cast<qulonglong>(going))
                                     .arg(static_cast<qulonglong>(going + plan.kept.size()))
                                     .arg(going == 1 ? QStringLiteral("würde") : QStringLiteral("würden")));
  forget_button_->setEnabled(going > 0);
  plan_ = std::move(plan);
}

void OffsiteForgetGroup::_ask_forget() {
  // A removal needs a plan with something to remove and the repository that plan was made with.
  if (!plan_ || plan_->removed.empty() || !repository_) return;
  const QString question = qt_text(offsite::offsite_backups_text(plan_->removed.size())) +
                           QStringLiteral(" endgültig aus dem Repository entfernen?");
  QPointer<OffsiteForgetGroup> self(this);
  context_.prompter().ask_yes_no(QStringLiteral("Ausgelagerte Backups entfernen"), question, [self](bool yes) {
    // The check runs again after the question, because the group may have closed or the answer may
    // be No.
    if (!self || !yes || !self->repository_) return;
    WindowContext& context = self->context_;
    self->forget_button_->setEnabled(false);
    self->summary_->setText(QStringLiteral("Wird entfernt …"));
    // The dialog may close meanwhile: the answer goes to the window's boxes.
    context.jobs().run_then_callback(
        context.ui_owner(),
        [repository = *self->repository_, rules = self->rules_, closing = context.closing()] {
          offsite::OffsiteOptions options;
          options.stop_requested = closing;
          return offsite::forget_snapshots(repository, rules, true, options);
        },
        [&context, self](offsite::ForgetResult result) {
          if (result.ok) {
            context.prompter().show_info(QStringLiteral("Ausgelagerte Backups entfernt"), qt_shown(result.message), {});
          } else {
            context.prompter().show_error(QStringLiteral("Fehler"), qt_shown(result.message));
          }
          if (self) self->summary_->setText(qt_shown(result.message));
        });
  });
}

}  // namespace deckhort::app
