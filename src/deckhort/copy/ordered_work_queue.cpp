#include "deckhort/copy/ordered_work_queue.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace deckhort {

OrderedWorkQueue::OrderedWorkQueue(unsigned workers, const ThreadStarter& start_thread) {
  workers_.reserve(workers);
  try {
    for (unsigned i = 0; i < workers; ++i) workers_.push_back(start_thread([this] { run_worker(); }));
  } catch (const std::system_error&) {
    // Fewer workers only make the copy slower; the work itself still gets done.
  }
  most_outstanding_ = 2 * workers_.size();
}

std::thread OrderedWorkQueue::start_system_thread(std::function<void()> run) { return std::thread(std::move(run)); }

OrderedWorkQueue::~OrderedWorkQueue() {
  {
    const std::lock_guard lock(mutex_);
    closing_ = true;
    unstarted_.clear();
  }
  work_waiting_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

unsigned OrderedWorkQueue::workers_for_copying() {
  // More than four gains nothing measurable: the files of one folder share its lock.
  const unsigned cores = std::thread::hardware_concurrency();
  return cores < 2 ? 0 : std::min(cores, 4U);
}

void OrderedWorkQueue::push(std::function<void()> work, std::function<void()> finish) {
  auto job = std::make_shared<Job>();
  job->work = std::move(work);
  job->finish = std::move(finish);
  if (!job->work || workers_.empty()) {
    try {
      if (job->work) job->work();
    } catch (...) {
      job->error = std::current_exception();
    }
    job->done = true;
  } else {
    job->on_worker = true;
    ++on_workers_;
    {
      const std::lock_guard lock(mutex_);
      unstarted_.push_back(job);
    }
    work_waiting_.notify_one();
  }
  in_order_.push_back(std::move(job));
  while (!in_order_.empty() &&
         (on_workers_ > most_outstanding_ || in_order_.size() > most_waiting_finishes || oldest_done())) {
    finish_oldest();
  }
}

void OrderedWorkQueue::drain() {
  while (!in_order_.empty()) finish_oldest();
}

void OrderedWorkQueue::run_worker() {
  for (;;) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock lock(mutex_);
      work_waiting_.wait(lock, [this] { return closing_ || !unstarted_.empty(); });
      if (unstarted_.empty()) return;
      job = std::move(unstarted_.front());
      unstarted_.pop_front();
    }
    try {
      job->work();
    } catch (...) {
      job->error = std::current_exception();
    }
    {
      const std::lock_guard lock(mutex_);
      job->done = true;
      // Let go of the job before the caller's thread can see it done: the job, and an exception
      // it holds, are then always destroyed on the caller's thread, never here while the caller
      // still reads them.
      job.reset();
    }
    job_done_.notify_all();
  }
}

bool OrderedWorkQueue::oldest_done() {
  const std::lock_guard lock(mutex_);
  return in_order_.front()->done;
}

void OrderedWorkQueue::finish_oldest() {
  const std::shared_ptr<Job> job = std::move(in_order_.front());
  in_order_.pop_front();
  if (job->on_worker) --on_workers_;
  {
    std::unique_lock lock(mutex_);
    job_done_.wait(lock, [&] { return job->done; });
  }
  if (job->error) std::rethrow_exception(job->error);
  if (job->finish) job->finish();
}

}  // namespace deckhort
