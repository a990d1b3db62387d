#pragma once

// The Restore tab's "Alte Backups aufräumen …" dialog: the keeping rules, what they would delete
// with sizes, and, after a yes/no question whose default is No, the deletion as a job of the tab.

#include <functional>
#include <optional>

#include <QDialog>

#include "deckhort/backups/prune.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTreeWidget;

namespace deckhort::app {

class JobPanel;
class OffsiteForgetGroup;
class LatestTask;
class WindowContext;

class PruneDialog : public QDialog {
  Q_OBJECT

 public:
  // `on_delete` gets the plan shown once the user has confirmed it.
  PruneDialog(QWidget* parent, WindowContext& context, std::function<void(PrunePlan)> on_delete);
  ~PruneDialog() override;

  PruneRules rules() const;

 private:
  void build();
  QSpinBox* add_count(const char* name, int value);
  // After each change of the rules: a new plan once the choices rest.
  void rules_changed();
  void start_plan();
  void show_plan(PrunePlan plan);
  void ask_delete();

  WindowContext& context_;
  std::function<void(PrunePlan)> on_delete_;
  QSpinBox* keep_last_ = nullptr;
  QSpinBox* keep_daily_ = nullptr;
  QSpinBox* keep_weekly_ = nullptr;
  QCheckBox* include_unmarked_ = nullptr;
  QTreeWidget* list_ = nullptr;
  QLabel* summary_ = nullptr;
  OffsiteForgetGroup* offsite_ = nullptr;  // the same rules for the restic repository
  QPushButton* delete_button_ = nullptr;
  LatestTask* plan_task_ = nullptr;
  // The plan on show, when it belongs to the rules as they stand.
  std::optional<PrunePlan> plan_;
};

// Deletes what the plan names as a job of the panel (log file "prune_…"), and lists the backups
// again at its end.
void start_prune_job(WindowContext& context, JobPanel* panel, PrunePlan plan);

}  // namespace deckhort::app
