#pragma once

// The prune dialog's part for the restic repository: what the dialog's keep rules would remove
// of the ausgelagert backups (a dry run of `restic forget`, per host), and after a yes/no
// question whose default is No, the removal with the data nothing needs any more (`--prune`).

#include <cstdint>
#include <optional>

#include <QGroupBox>

#include "deckhort/backups/prune.h"
#include "deckhort/offsite/offsite.h"

class QLabel;
class QPushButton;

namespace deckhort::app {

class WindowContext;

class OffsiteForgetGroup : public QGroupBox {
  Q_OBJECT

 public:
  OffsiteForgetGroup(WindowContext& context, QWidget* parent = nullptr);

  // A new dry run for the rules as they stand; the newest one wins.
  void _plan_forget(const PruneRules& rules);
  void _ask_forget();

 private:
  void show_plan(std::uint64_t request, offsite::ForgetResult plan);

  WindowContext& context_;
  QLabel* summary_ = nullptr;
  QPushButton* forget_button_ = nullptr;
  offsite::KeepRules rules_;
  std::uint64_t request_ = 0;
  std::optional<offsite::Repository> repository_;
  std::optional<offsite::ForgetResult> plan_;
};

}  // namespace deckhort::app
