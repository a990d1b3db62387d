#pragma once

// Runs pieces of work on a few worker threads while their results are taken in the order the
// work was given. A backup uses it so that the system calls of several files overlap (copying
// many small files waits on the kernel more than on the disk) while its figures, log lines and
// progress stay on one thread and in the listing's order.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace deckhort {

class OrderedWorkQueue {
 public:
  // Starts a worker thread running the function; throws std::system_error when the system
  // has no thread to give.
  using ThreadStarter = std::function<std::thread(std::function<void()>)>;

  // With no workers every piece of work runs at once on the caller's thread, as a plain loop
  // would run it. A worker the system cannot start is done without: the queue goes on with
  // those that started, or on the caller's thread when none did.
  explicit OrderedWorkQueue(unsigned workers, const ThreadStarter& start_thread = start_system_thread);
  // Waits for the work under way; work not yet started is dropped, and no finish step runs.
  ~OrderedWorkQueue();
  OrderedWorkQueue(const OrderedWorkQueue&) = delete;
  OrderedWorkQueue& operator=(const OrderedWorkQueue&) = delete;

  // `work` (may be empty) runs on a worker and must touch nothing the caller's thread uses;
  // `finish` (may be empty) runs on the caller's thread, during this or a later push or drain,
  // after the finish steps of all earlier pushes. An exception from `work` is thrown in place of
  // its finish step; an exception from a finish step leaves the later ones unrun. Blocks while
  // the workers are behind by more than two pieces each, or while more than
  // `most_waiting_finishes` finish steps wait (work done at once waits behind work under way).
  void push(std::function<void()> work, std::function<void()> finish);

  // Runs the finish steps of everything pushed so far, waiting for its work.
  void drain();

  // True when every finish step pushed so far has run.
  bool idle() const { return in_order_.empty(); }

  // Worker threads worth starting for copying files on this machine: none on a single core.
  static unsigned workers_for_copying();

  // The number of worker threads that started.
  std::size_t workers() const { return workers_.size(); }

  static std::thread start_system_thread(std::function<void()> run);

 private:
  struct Job {
    std::function<void()> work;
    std::function<void()> finish;
    std::exception_ptr error;
    bool done = false;  // guarded by mutex_ once the job was handed to the workers
    bool on_worker = false;
  };

  // Pieces without work, done at once on the caller's thread, may pass work under way on a
  // worker; their finish steps wait for it, a few hundred bytes each.
  static constexpr std::size_t most_waiting_finishes = 4096;

  void run_worker();
  bool oldest_done();
  void finish_oldest();

  std::mutex mutex_;
  std::condition_variable work_waiting_;
  std::condition_variable job_done_;
  std::deque<std::shared_ptr<Job>> unstarted_;  // guarded by mutex_
  bool closing_ = false;                        // guarded by mutex_
  std::deque<std::shared_ptr<Job>> in_order_;   // the caller's thread only
  std::size_t most_outstanding_ = 0;
  std::size_t on_workers_ = 0;  // jobs handed to the workers whose finish step has not run
  std::vector<std::thread> workers_;
};

}  // namespace deckhort
