#include "deckhort/copy/copy_job.h"

#include <algorithm>

namespace deckhort {

void LiveFileBytes::add(std::int64_t written) {
  const std::int64_t counted = std::min(written, listed_ - counted_);
  if (!active() || counted <= 0) return;
  counted_ += counted;
  live_->bytes_done.fetch_add(counted, std::memory_order_relaxed);
}

CopyJobResult run_copy_job(const CopyJob& job, LiveFileBytes& live, const platform::CopiedDataObserver& observe) {
  CopyJobResult result;
  platform::CopyFileSettings settings;
  settings.flush = job.flush;
  settings.destination_is_new = job.new_destination;
  if (live.active()) settings.written = [&live](std::int64_t bytes) { live.add(bytes); };
  try {
    result.attempt.outcome = platform::copy_file_with_metadata(job.source, job.destination, settings, observe);
  } catch (const CopyFailure& failure) {
    result.attempt.failure = failure;
  }
  result.live_bytes = live.counted();
  return result;
}

CopyJobResult copy_only(const CopyJob& job, LiveFileBytes& live) { return run_copy_job(job, live); }

}  // namespace deckhort
