#include "deckhort/copy/copy_job.h"

#include <algorithm>

#include "deckhort/copy/copy_engine_detail.h"
#include "deckhort/platform/hard_link.h"

namespace deckhort {

namespace {

// A new backup's files up to this size are written under their final names (one call fewer than
// a rename and no temporary name); larger ones are few, and their rename costs nothing beside
// their data.
constexpr std::int64_t MOST_BYTES_IN_PLACE = 64 * 1024;

}  // namespace

void LiveFileBytes::add(std::int64_t written) {
  const std::int64_t counted = std::min(written, listed_ - counted_);
  if (!active() || counted <= 0) return;
  counted_ += counted;
  live_->bytes_done.fetch_add(counted, std::memory_order_relaxed);
}

std::filesystem::path CopyJob::in_system_form(const std::filesystem::path& root) const {
  if (relative.empty()) return system_form(root, use_longpaths);
  return system_form(root / platform::NativeString(relative), use_longpaths);
}

CopyJobResult run_copy_job(const CopyJob& job, LiveFileBytes& live, const platform::CopiedDataObserver& observe) {
  CopyJobResult result;
  const std::filesystem::path destination = job.destination();
  if (job.link_root != nullptr) {
    result.link_error = platform::create_hard_link(job.link_source(), destination);
    if (!result.link_error) {
      result.linked = true;
      return result;
    }
  }
  platform::CopyFileSettings settings;
  settings.flush = job.flush;
  settings.destination_is_new = job.new_destination;
  // A large file keeps its temporary name: its copy lasts long enough for a crash to meet it.
  settings.in_place = job.new_destination && job.listed_bytes < MOST_BYTES_IN_PLACE;
  if (live.active()) settings.written = [&live](std::int64_t bytes) { live.add(bytes); };
  try {
    result.attempt.outcome = platform::copy_file_with_metadata(job.source(), destination, settings, observe);
  } catch (const CopyFailure& failure) {
    result.attempt.failure = failure;
  }
  result.live_bytes = live.counted();
  return result;
}

CopyJobResult copy_only(const CopyJob& job, LiveFileBytes& live) { return run_copy_job(job, live); }

}  // namespace deckhort
