#include "deckhort/files/linked_backup_run.h"

#include <system_error>
#include <utility>

#include "deckhort/copy_failure.h"
#include "deckhort/platform/file_state.h"
#include "deckhort/text.h"
#include "deckhort/utils.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

fs::path system_form(const fs::path& path, bool use_longpaths) {
  if (use_longpaths && is_windows()) return path_from_utf8(to_long_path(path));
  return path;
}

// False when the folder cannot be made; the copy engine then meets and reports the same failure.
bool make_parent(const fs::path& dst, ParentFolderCache& cache) {
  const fs::path parent = dst.parent_path();
  if (cache.last_created == parent) return true;
  std::error_code ec;
  fs::create_directories(parent, ec);
  if (ec) return false;
  cache.last_created = parent;
  return true;
}

CopyFailure verify_failure(const fs::path& dst) {
  return CopyFailure("VerifyError", 0, "copy differs from its source", std::nullopt,
                     "Die Kopie stimmt nicht mit der Quelle überein: " + path_text(dst));
}

}  // namespace

LinkedBackupRun::LinkedBackupRun(std::optional<PreviousBackup> previous, bool verify, const CopyOptions& options,
                                 const CopyRunSettings& settings)
    : linker_(previous, options.log_line), options_(options), settings_(settings) {
  if (verify) verifier_.emplace(previous);
}

void LinkedBackupRun::handle(const ListedFile& file, CopyStats& stats, ParentFolderCache& cache) {
  const fs::path src = system_form(file.src, options_.use_longpaths);
  const fs::path dst = system_form(file.dst, options_.use_longpaths);
  if (make_parent(file.dst, cache) && linker_.link_if_unchanged(src, dst, file.relative)) {
    ++stats.copied;
    ++stats.linked;
    if (verifier_) verifier_->note_linked(dst, file.relative);
    return;
  }
  const std::int64_t copied_before = stats.copied;
  copy_one_file(file.src, file.dst, stats, options_, settings_, &cache);
  if (stats.copied == copied_before) return;
  const auto written = platform::read_file_state(dst);
  const std::int64_t bytes = written ? written->size : 0;
  if (verifier_ && !verifier_->check_copy(src, dst, file.relative)) {
    --stats.copied;
    record_skip("VERIFY_FAIL", verify_failure(file.dst), file.src, file.dst, stats, options_);
    return;
  }
  stats.bytes_copied += bytes;
}

void LinkedBackupRun::store_hashes(BackupMetadata& record) {
  if (verifier_) verifier_->store_in(record);
}

}  // namespace deckhort
