/*
 * Holds the state behind the newest-run rule: a single-shot timer for waiting requests, a run
 * number, and a stop flag shared with the work that is running.
 */
#include "app/latest_task.h"

#include <QTimer>

namespace deckhort::app {

LatestTask::LatestTask(JobRunner& jobs, int delay_ms, std::function<void()> on_due, QObject* owner)
    : QObject(owner), jobs_(jobs), delay_(new QTimer(this)), stop_(std::make_shared<std::atomic<bool>>(false)) {
  delay_->setSingleShot(true);
  delay_->setInterval(delay_ms);
  connect(delay_, &QTimer::timeout, this, std::move(on_due));
}

// The owner is going: its walk ends early, and its result is dropped.
LatestTask::~LatestTask() { *stop_ = true; }

void LatestTask::request() { delay_->start(); }

bool LatestTask::waiting() const { return delay_->isActive(); }

void LatestTask::stop() {
  delay_->stop();
  *stop_ = true;
}

std::uint64_t LatestTask::begin_run() {
  stop();
  // The new run gets a fresh flag. The old run keeps the flag that stop() just set, so it winds
  // down while this one goes on.
  stop_ = std::make_shared<std::atomic<bool>>(false);
  return ++generation_;
}

bool LatestTask::counts(std::uint64_t generation) const {
  return generation == generation_ && !waiting() && !stop_->load();
}

}  // namespace deckhort::app
