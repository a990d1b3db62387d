#pragma once

// The lower half that the three tabs share: a row with the tab's start controls and the
// "Abbrechen" button, the progress bar and the log pane. The cancel button is enabled only
// while a job of this panel runs, and stops it after the file it is copying. While a job runs
// the bar follows the bytes its copy has written, sampled a few times a second, so it moves
// while one large file is in flight and its percentage is the bytes' percentage.

#include <memory>
#include <set>
#include <string>

#include <QString>
#include <QWidget>

#include "app/job_runner.h"
#include "deckhort/base/progress_text.h"
#include "deckhort/copy/live_copy_progress.h"

class QHBoxLayout;
class QTimer;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace deckhort::app {

class JobPanel : public QWidget {
  Q_OBJECT

 public:
  // `name` gives the object names: "pb_{name}", "log_{name}", "cancel_{name}". `log_lines`:
  // the height the pane asks for; with `pane_grows` it takes every free line of the tab.
  JobPanel(JobRunner& jobs, const QString& name, int log_lines, bool pane_grows, QWidget* parent = nullptr);

  // Adds a control to the action row, before "Abbrechen".
  void add_action(QWidget* widget, int spacing_after = 8);

  QPlainTextEdit* pane() const { return pane_; }
  QProgressBar* bar() const { return bar_; }

  // The job pattern's two ends, on the UI thread.
  void job_started(JobId id);
  void job_ended(JobId id);
  bool job_running() const { return !running_.empty(); }

  // Stops every job of this panel after the file it is copying.
  void cancel();

  // The figures the next job's copies fill; the bar follows them from job_started on.
  std::shared_ptr<LiveCopyProgress> live_progress_for_next_job();
  // One look at the figures: bar and text, "42 % – 1,2 GB von 7,4 GB – 85 MB/s – noch 2 min".
  // Nothing changes before a copy has listed its files.
  void sample_live_progress(ProgressMeter::Clock::time_point now);

  // How often the bar samples a running job's figures.
  static constexpr int SAMPLE_INTERVAL_MS = 250;

 private:
  JobRunner& jobs_;
  QHBoxLayout* actions_ = nullptr;
  int action_count_ = 0;
  QPushButton* cancel_ = nullptr;
  QProgressBar* bar_ = nullptr;
  QPlainTextEdit* pane_ = nullptr;
  std::set<JobId> running_;
  QTimer* sampler_ = nullptr;
  std::shared_ptr<LiveCopyProgress> live_;
  ProgressMeter meter_;
  std::int64_t sampled_total_ = -1;  // the bytes total the meter measures against
};

}  // namespace deckhort::app
