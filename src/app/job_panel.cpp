/*
 * Builds a tab's job panel and tracks the jobs started through it. job_started and job_ended keep
 * a set of running ids that enables the cancel button and runs a timer. Each tick reads the shared
 * LiveCopyProgress counters handed out by live_progress_for_next_job, turns them into a percentage
 * and passes them through ProgressMeter for the bar's text. When the last job ends, the timer
 * stops, the counters are dropped and the bar is cleared.
 */
#include "app/job_panel.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/qt_text.h"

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
  // The fixed vertical policy keeps the pane at the height LogPane asks for when it is not meant
  // to take the tab's free space.
  if (!pane_grows) pane_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  layout->addLayout(actions_);
  layout->addWidget(bar_);
  layout->addWidget(pane_, pane_grows ? 1 : 0);

  sampler_ = new QTimer(this);
  sampler_->setInterval(SAMPLE_INTERVAL_MS);
  // Each tick samples with the current time; sample_live_progress takes the time as a parameter
  // rather than reading the clock itself.
  connect(sampler_, &QTimer::timeout, this, [this] { sample_live_progress(ProgressMeter::Clock::now()); });
  connect(cancel_, &QPushButton::clicked, this, &JobPanel::cancel);
}

std::shared_ptr<LiveCopyProgress> JobPanel::live_progress_for_next_job() {
  // A fresh object for each job, so counters left by an earlier job never show; the meter and its
  // measured total reset with it.
  live_ = std::make_shared<LiveCopyProgress>();
  meter_ = ProgressMeter();
  sampled_total_ = -1;
  return live_;
}

void JobPanel::sample_live_progress(ProgressMeter::Clock::time_point now) {
  if (!live_) return;
  ProgressReading reading;
  // The four counters are read one by one, not as one snapshot. The min and the clamp below keep a
  // done count that runs ahead of its total within 100 %.
  reading.files_total = live_->files_total.load(std::memory_order_relaxed);
  reading.files_done = live_->files_done.load(std::memory_order_relaxed);
  reading.bytes_total = live_->bytes_total.load(std::memory_order_relaxed);
  reading.bytes_done = live_->bytes_done.load(std::memory_order_relaxed);
  if (reading.files_total <= 0 && reading.bytes_total <= 0) return;
  // A job's next copy (a restore after its snapshot) lists its own totals: speed starts anew.
  if (reading.bytes_total != sampled_total_) {
    meter_ = ProgressMeter();
    sampled_total_ = reading.bytes_total;
  }
  const auto share = [](std::int64_t done, std::int64_t total) {
    if (total <= 0) return 0;
    // Integer division truncates: 1,2 of 7,4 GB gives 16. Bytes decide when a byte total exists,
    // otherwise files do; 3 of 7 files gives 42.
    return static_cast<int>(std::clamp<std::int64_t>(done * 100 / total, 0, 100));
  };
  reading.bytes_done = std::min(reading.bytes_done, reading.bytes_total);
  reading.percent = reading.bytes_total > 0 ? share(reading.bytes_done, reading.bytes_total)
                                            : share(reading.files_done, reading.files_total);
  reading = meter_.update(reading, now);
  bar_->setValue(reading.percent);
  bar_->setFormat(qt_text(progress_bar_text(reading)));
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
  sampler_->start();
}

void JobPanel::job_ended(JobId id) {
  running_.erase(id);
  // The button stays enabled while another job of this panel still runs.
  cancel_->setEnabled(job_running());
  if (job_running()) return;
  // A sample taken after the job's own reset of the bar must not outlive the job.
  sampler_->stop();
  live_.reset();
  bar_->setValue(0);
  bar_->setFormat(QString());
}

void JobPanel::cancel() {
  // This only requests the stops; the ids leave running_ when job_ended is called for them.
  for (const JobId id : running_) jobs_.stop(id);
  cancel_->setEnabled(false);
}

}  // namespace deckhort::app
