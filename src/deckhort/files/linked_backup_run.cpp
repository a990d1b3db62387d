#include "deckhort/files/linked_backup_run.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "deckhort/copy_failure.h"
#include "deckhort/files/content_hash.h"
#include "deckhort/text.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

std::optional<PreviousBackup> in_system_form(std::optional<PreviousBackup> previous, bool use_longpaths) {
  if (previous) previous->tree = system_form(previous->tree, use_longpaths);
  return previous;
}

CopyFailure verify_failure(const fs::path& dst) {
  return CopyFailure("VerifyError", 0, "copy differs from its source", std::nullopt,
                     "Die Kopie stimmt nicht mit der Quelle überein: " + path_text(dst));
}

}  // namespace

LinkedBackupRun::LinkedBackupRun(std::optional<PreviousBackup> previous, const fs::path& destination, bool verify,
                                 const CopyOptions& options, const CopyRunSettings& settings)
    : linker_(in_system_form(previous, options.use_longpaths), system_form(destination, options.use_longpaths),
              options.log_line),
      options_(options),
      settings_(settings) {
  if (verify) verifier_.emplace(previous);
}

DeferredWork LinkedBackupRun::handle(const ListedFile& file, CopyStats&, ParentFolderCache& cache) {
  const fs::path src = system_form(file.src, options_.use_longpaths);
  const fs::path dst = system_form(file.dst, options_.use_longpaths);
  const std::int64_t linked_bytes_before = linker_.linked_bytes();
  // A folder that cannot be made is neither linked into nor copied into: the file is skipped.
  std::optional<CopyFailure> folder_failure = make_destination_folder(file.dst, &cache);
  if (!folder_failure && linker_.link_if_unchanged(src, dst, file.relative, file.state)) {
    const std::int64_t bytes = linker_.linked_bytes() - linked_bytes_before;
    const auto count = [bytes](CopyStats& stats) {
      ++stats.copied;
      ++stats.linked;
      stats.bytes += bytes;
    };
    // Without verification the step holds no paths: a repeat backup takes it for nearly every file.
    if (!verifier_) return {{}, count};
    return {{}, [this, count, dst, relative = file.relative](CopyStats& stats) {
              count(stats);
              verifier_->note_linked(dst, relative);
            }};
  }
  // Shared by the worker that copies and the finish step that counts; the worker is done with
  // it before the finish step runs.
  struct PendingCopy {
    CopyAttempt attempt;
    std::optional<std::string> copy_hash;  // when verified and the copy matches
  };
  auto pending = std::make_shared<PendingCopy>();
  pending->attempt.failure = std::move(folder_failure);
  std::function<void()> work;
  if (!pending->attempt.failure) {
    work = [this, pending, file, src, dst, verify = verifier_.has_value()] {
      // Stopped while it waited for a worker: left out, as a file after the stop.
      if (stop_requested(options_)) return;
      if (!verify) {
        pending->attempt = attempt_copy(file.src, file.dst, options_, settings_);
        return;
      }
      ContentHasher source_hasher;
      pending->attempt = attempt_copy(file.src, file.dst, options_, settings_,
                                      [&](const char* data, std::size_t size) { source_hasher.update(data, size); });
      if (!pending->attempt.outcome) return;
      std::optional<std::string> source_hash;
      if (pending->attempt.outcome->data_observed) source_hash = source_hasher.hex_digest();
      pending->copy_hash = CopyVerifier::read_back(src, dst, file.relative, std::move(source_hash));
    };
  }
  return {std::move(work), [this, pending, file, &cache](CopyStats& stats) {
            const bool attempted = pending->attempt.outcome || pending->attempt.failure;
            if (!attempted) {
              stats.stopped = true;
              return;
            }
            const auto outcome = record_copy(pending->attempt, file.src, file.dst, stats, options_, &cache);
            if (!outcome || !verifier_) return;
            if (pending->copy_hash) {
              verifier_->keep(file.relative, std::move(*pending->copy_hash));
              return;
            }
            --stats.copied;
            stats.bytes -= outcome->bytes;
            stats.bytes_copied -= outcome->bytes;
            record_skip("VERIFY_FAIL", verify_failure(file.dst), file.src, file.dst, stats, options_);
          }};
}

void LinkedBackupRun::store_hashes(BackupMetadata& record) {
  if (verifier_) verifier_->store_in(record);
}

}  // namespace deckhort
