/*
 * Runs one backup pass that links each unchanged file to the previous backup's copy or copies it
 * afresh. handle runs on the walk's thread for each listed file: it makes the destination folder,
 * notes it for the final flush, builds a copy job and, when the linker asks for a link, points the
 * job at the previous tree. The job runs on a copy worker, where copy_and_verify hashes the source
 * while copying and reads the copy back. finish then books the result: a link counts as copied, a
 * copy is recorded and, with a verifier, either its hash is kept or it becomes a VERIFY_FAIL skip.
 * The linker, verifier and written list are shared by all steps, and store_hashes hands the
 * collected hashes to the record afterwards.
 */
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

// Takes `previous` by value so that its tree can be put into the form system_form gives for
// use_longpaths before the linker sees it.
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
  // The verifier gets `previous` unchanged, not the system form handed to the linker.
  if (verify) verifier_.emplace(previous);
}

CopyJobRunner LinkedBackupRun::job_runner(bool verify) { return verify ? copy_and_verify : copy_only; }

CopyJobResult LinkedBackupRun::copy_and_verify(const CopyJob& job, LiveFileBytes& live) {
  ContentHasher source_hasher;
  CopyJobResult result =
      run_copy_job(job, live, [&](const char* data, std::size_t size) { source_hasher.update(data, size); });
  if (!result.attempt.outcome) return result;
  std::optional<std::string> source_hash;
  // read_back receives no source hash when the copy observed no data while copying.
  if (result.attempt.outcome->data_observed) source_hash = source_hasher.hex_digest();
  result.copy_hash =
      CopyVerifier::read_back(job.source(), job.destination(), job.relative_path(), std::move(source_hash));
  return result;
}

FileStep LinkedBackupRun::handle(const ListedFile& file, CopyStats&, ParentFolderCache& cache) {
  // A folder that cannot be made is neither linked into nor copied into: copy_step skips the file.
  if (make_destination_folder(file, cache)) return copy_step(file, options_, settings_, cache);
  // Notes the folder for the flush at the end of the run.
  note_folder(file);
  FileStep step;
  step.job = copy_job_for(file, options_, settings_);
  // Setting link_root is what asks the job to link to the previous tree instead of copying.
  if (link_wanted(file)) step.job->link_root = &linker_.previous_tree();
  // The step holds no paths: a repeat backup takes it for nearly every file.
  step.finish = [this, file, &cache](CopyStats& stats, CopyJobResult& result) { finish(file, cache, stats, result); };
  return step;
}

void LinkedBackupRun::finish(const ListedFile& file, ParentFolderCache& cache, CopyStats& stats,
                             CopyJobResult& result) {
  if (result.linked) {
    // A linked file's size comes from its listed state when there is one, else from the listing.
    // The size adds to `bytes` but not to `bytes_copied`.
    const std::int64_t bytes = file.state() != nullptr ? file.state()->size : file.size();
    linker_.note_linked(bytes);
    ++stats.copied;
    ++stats.linked;
    stats.bytes += bytes;
    // A link is not read back; the verifier only notes it.
    if (verifier_) verifier_->note_linked(system_form(file.dst(), options_.use_longpaths), file.relative());
    return;
  }
  // A failed link is reported to the linker, and the copy's own result is then recorded like any
  // other copy.
  if (result.link_error) linker_.note_link_failure(result.link_error, file.relative_text());
  record_copy(file, result, stats, options_, cache);
  // Without an outcome there is nothing to flush or verify.
  if (!result.attempt.outcome) return;
  // Without a verifier, every copy with an outcome is kept. With one, only a copy whose read-back
  // returned a hash is kept.
  if (!verifier_ || result.copy_hash) {
    // A copy the engine did not flush is flushed with the run's other items at the end.
    if (settings_.flush == platform::FlushWhen::never) {
      written_.note_file(system_form(file.dst(), options_.use_longpaths));
    }
    if (verifier_) verifier_->keep(file.relative(), std::move(*result.copy_hash));
    return;
  }
  // The copied count and bytes that record_copy added are taken back before the copy is counted as
  // a VERIFY_FAIL skip.
  --stats.copied;
  stats.bytes -= result.attempt.outcome->bytes;
  stats.bytes_copied -= result.attempt.outcome->bytes;
  record_skip("VERIFY_FAIL", verify_failure(file.dst()), file.src(), file.dst(), stats, options_);
}

bool LinkedBackupRun::link_wanted(const ListedFile& file) {
  if (file.state() != nullptr) return linker_.link_wanted(file.relative_text(), *file.state());
  const std::optional<platform::FileState> state = platform::read_file_state(file.src());
  return state && linker_.link_wanted(file.relative_text(), *state);
}

void LinkedBackupRun::note_folder(const ListedFile& file) {
  // Only the previous file's folder is remembered, so a folder is noted again when files from
  // another folder came in between.
  if (folder_noted_ == file.folder_text()) return;
  folder_noted_.emplace(file.folder_text());
  written_.note_folder(file.folder_text());
}

void LinkedBackupRun::store_hashes(BackupMetadata& record) {
  if (verifier_) verifier_->store_in(record);
}

}  // namespace deckhort
