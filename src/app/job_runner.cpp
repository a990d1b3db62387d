#include "app/job_runner.h"

#include <cstdio>
#include <utility>

#include "app/error_report.h"
#include "app/log_file.h"
#include "app/ui_queue.h"

namespace deckhort::app {

std::optional<ProgressStep> progress_step(std::int64_t index, std::int64_t total, bool verbose) {
  if (total <= 0) return std::nullopt;
  const double percent = static_cast<double>(index) / static_cast<double>(total) * 100.0;
  ProgressStep step;
  step.percent = static_cast<int>(percent);
  step.log_entry = verbose || index == 1 || index == total || index % 200 == 0;
  return step;
}

std::string progress_entry(int percent, std::string_view name) {
  char field[16];
  std::snprintf(field, sizeof field, "[%3d%%] ", percent);
  return std::string(field) + std::string(name);
}

JobContext::JobContext(std::shared_ptr<UiQueue> ui, QPlainTextEdit* pane, QProgressBar* bar,
                       std::filesystem::path logfile, JobFlags flags, const std::atomic<bool>* stop_requested)
    : ui_(std::move(ui)),
      pane_(pane),
      bar_(bar),
      logfile_(std::move(logfile)),
      flags_(flags),
      stop_requested_(stop_requested) {}

void JobContext::log(const std::string& text) {
  logfile_.append(text);
  ui_->post_log(pane_, text);
}

void JobContext::progress(std::int64_t index, std::int64_t total, const std::string& name) {
  const auto step = progress_step(index, total, flags_.verbose);
  if (!step) return;
  ui_->post_progress(bar_, step->percent);
  if (step->log_entry) log(progress_entry(step->percent, name));
}

CopyOptions JobContext::copy_options() {
  CopyOptions options;
  options.use_longpaths = flags_.use_longpaths;
  options.continue_on_error = flags_.continue_on_error;
  options.progress = [this](std::int64_t index, std::int64_t total, const std::string& name) {
    progress(index, total, name);
  };
  options.log_line = [this](const std::string& text) { log(text); };
  options.stop_requested = stop_requested_;
  return options;
}

void JobContext::on_ui(std::function<void()> action) { ui_->post(std::move(action)); }

JobRunner::JobRunner(std::shared_ptr<UiQueue> ui, std::function<void(const QString&)> show_error)
    : ui_(std::move(ui)), show_error_(std::move(show_error)) {}

JobRunner::~JobRunner() {
  request_stop();
  wait_all();
}

void JobRunner::start(Job job) {
  const std::uint64_t id = next_id_++;
  auto worker = [this, id, job = std::move(job)] {
    JobContext context(ui_, job.pane, job.bar, job.logfile, job.flags, &stop_requested_);
    try {
      job.body(context);
    } catch (...) {
      const ErrorDescription error = describe_error(std::current_exception());
      context.log("FATAL: " + fatal_text(error));
      const std::string origin = context.operation().empty() ? "Job " + job.name
                                                             : "Job " + job.name + ", in " + context.operation();
      context.log(error_trace(error, origin));
      context.on_ui([show = show_error_, message = QString::fromStdString(error.message)] { show(message); });
    }
    ui_->post_progress(job.bar, 0);
    context.on_ui([this, id] { finished(id); });
  };
  threads_.emplace(id, std::thread(std::move(worker)));
}

void JobRunner::wait_all() {
  for (auto& [id, thread] : threads_) {
    if (thread.joinable()) thread.join();
  }
  threads_.clear();
}

void JobRunner::finished(std::uint64_t id) {
  const auto found = threads_.find(id);
  if (found == threads_.end()) return;
  // The thread posted this as its very last step, so the join returns at once.
  if (found->second.joinable()) found->second.join();
  threads_.erase(found);
  if (threads_.empty() && on_idle_) on_idle_();
}

}  // namespace deckhort::app
