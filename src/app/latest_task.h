#pragma once

// A background computation of which only the newest run counts: the figures a tab or dialog
// works out from what the user enters (storage figures, a prune plan, a database preview).
// Requests made while the input still changes wait until it has rested; a new run sets the stop
// flag of the one before it, and a result reaches the owner only when it comes from the newest
// run, no request waits and no stop was asked for. The task is a child of its owner, so closing
// a dialog stops its walk and drops its result, and closing the window stops every task through
// the job runner.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include <QObject>

#include "app/job_runner.h"

class QTimer;

namespace deckhort::app {

class LatestTask : public QObject {
 public:
  // `on_due` runs on the UI thread once requests have rested for `delay_ms`; it usually reads
  // the input and calls run().
  LatestTask(JobRunner& jobs, int delay_ms, std::function<void()> on_due, QObject* owner);
  ~LatestTask() override;
  LatestTask(const LatestTask&) = delete;
  LatestTask& operator=(const LatestTask&) = delete;

  // Calls `on_due` once no other request has come for the delay; each request restarts the wait.
  void request();
  // Whether a request waits for its delay.
  bool waiting() const;

  // Runs `work(stop)` on a worker now, stopping the run before it and cancelling a waiting
  // request; `then(result)` follows on the UI thread when the result still counts (see above).
  template <typename Work, typename Then>
  void run(Work work, Then then) {
    const std::uint64_t generation = begin_run();
    std::shared_ptr<std::atomic<bool>> stop = stop_;
    jobs_.run_then_callback(
        this, [work = std::move(work), stop]() mutable { return work(static_cast<const std::atomic<bool>&>(*stop)); },
        [this, generation, then = std::move(then)](auto&& value) mutable {
          if (counts(generation)) then(std::forward<decltype(value)>(value));
        },
        stop);
  }

  // Stops the run in progress and cancels a waiting request; no result follows.
  void stop();

 private:
  // Stops the run before, cancels a waiting request and returns the new run's number.
  std::uint64_t begin_run();
  bool counts(std::uint64_t generation) const;

  JobRunner& jobs_;
  QTimer* delay_;
  std::uint64_t generation_ = 0;
  std::shared_ptr<std::atomic<bool>> stop_;
};

}  // namespace deckhort::app
