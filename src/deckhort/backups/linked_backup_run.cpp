#include "deckhort/backups/linked_backup_run.h"

#include <cstdint>
#include <memory>
#include <utility>

#include "deckhort/backups/content_hash.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/copy_failure.h"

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
                                 const CopyOptions& options, const CopyRunSettings& settings,
                                 platform::WrittenItems& written)
    : linker_(in_system_form(previous, options.use_longpaths), system_form(destination, options.use_longpaths),
              options.log_line, options.stop_requested),
      options_(options),
      settings_(settings),
      written_(written) {
  if (verify) verifier_.emplace(previous);
}

DeferredWork LinkedBackupRun::handle(const ListedFile& file, CopyStats&, ParentFolderCache& cache) {
  const std::int64_t linked_bytes_before = linker_.linked_bytes();
  // A folder that cannot be made is neither linked into nor copied into: the file is skipped.
  std::optional<CopyFailure> folder_failure = make_destination_folder(file, cache);
  if (!folder_failure) note_folder(file);
  if (!folder_failure && link_if_unchanged(file)) {
    const std::int64_t bytes = linker_.linked_bytes() - linked_bytes_before;
    const auto count = [bytes](CopyStats& stats) {
      ++stats.copied;
      ++stats.linked;
      stats.bytes += bytes;
    };
    // Without verification the step holds no paths: a repeat backup takes it for nearly every file.
    if (!verifier_) return {{}, count};
    return {{},
            [this, count, dst = system_form(file.dst(), options_.use_longpaths),
             relative = file.relative()](CopyStats& stats) {
              count(stats);
              verifier_->note_linked(dst, relative);
            }};
  }
  const fs::path src_path = file.src();
  const fs::path dst_path = file.dst();
  const fs::path relative = file.relative();
  const fs::path src = system_form(src_path, options_.use_longpaths);
  const fs::path dst = system_form(dst_path, options_.use_longpaths);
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
    work = [this, pending, src_path, dst_path, relative, src, dst, verify = verifier_.has_value()] {
      // Stopped while it waited for a worker: left out, as a file after the stop.
      if (stop_requested(options_)) return;
      if (!verify) {
        pending->attempt = attempt_copy(src_path, dst_path, options_, settings_);
        return;
      }
      ContentHasher source_hasher;
      pending->attempt = attempt_copy(src_path, dst_path, options_, settings_,
                                      [&](const char* data, std::size_t size) { source_hasher.update(data, size); });
      if (!pending->attempt.outcome) return;
      std::optional<std::string> source_hash;
      if (pending->attempt.outcome->data_observed) source_hash = source_hasher.hex_digest();
      pending->copy_hash = CopyVerifier::read_back(src, dst, relative, std::move(source_hash));
    };
  }
  return {std::move(work), [this, pending, src_path, dst_path, dst, relative, &cache](CopyStats& stats) {
            const bool attempted = pending->attempt.outcome || pending->attempt.failure;
            if (!attempted) {
              stats.stopped = true;
              return;
            }
            const auto outcome = record_copy(pending->attempt, src_path, dst_path, stats, options_, &cache);
            if (!outcome) return;
            if (!verifier_ || pending->copy_hash) {
              if (settings_.flush == platform::FlushWhen::never) written_.note_file(dst);
              if (verifier_) verifier_->keep(relative, std::move(*pending->copy_hash));
              return;
            }
            --stats.copied;
            stats.bytes -= outcome->bytes;
            stats.bytes_copied -= outcome->bytes;
            record_skip("VERIFY_FAIL", verify_failure(dst_path), src_path, dst_path, stats, options_);
          }};
}

bool LinkedBackupRun::link_if_unchanged(const ListedFile& file) {
  if (file.state() != nullptr) return linker_.link_if_unchanged(file.relative_text(), *file.state());
  const std::optional<platform::FileState> state = platform::read_file_state(file.src());
  return state && linker_.link_if_unchanged(file.relative_text(), *state);
}

void LinkedBackupRun::note_folder(const ListedFile& file) {
  if (folder_noted_ == file.folder_text()) return;
  folder_noted_.emplace(file.folder_text());
  written_.note_folder(file.folder_text());
}

void LinkedBackupRun::store_hashes(BackupMetadata& record) {
  if (verifier_) verifier_->store_in(record);
}

}  // namespace deckhort
