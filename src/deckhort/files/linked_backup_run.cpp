#include "deckhort/files/linked_backup_run.h"

#include <system_error>
#include <utility>

#include "deckhort/copy_failure.h"
#include "deckhort/files/content_hash.h"
#include "deckhort/text.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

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

void LinkedBackupRun::handle(const ListedFile& file, CopyStats& stats, ParentFolderCache& cache) {
  const fs::path src = system_form(file.src, options_.use_longpaths);
  const fs::path dst = system_form(file.dst, options_.use_longpaths);
  const std::int64_t linked_bytes_before = linker_.linked_bytes();
  if (make_parent(file.dst, cache) && linker_.link_if_unchanged(src, dst, file.relative, file.state)) {
    ++stats.copied;
    ++stats.linked;
    stats.bytes += linker_.linked_bytes() - linked_bytes_before;
    if (verifier_) verifier_->note_linked(dst, file.relative);
    return;
  }
  if (!verifier_) {
    copy_one_file(file.src, file.dst, stats, options_, settings_, &cache);
    return;
  }
  ContentHasher source_hasher;
  const auto outcome = copy_one_file(file.src, file.dst, stats, options_, settings_, &cache,
                                     [&](const char* data, std::size_t size) { source_hasher.update(data, size); });
  if (!outcome) return;
  std::optional<std::string> source_hash;
  if (outcome->data_observed) source_hash = source_hasher.hex_digest();
  if (verifier_->check_copy(src, dst, file.relative, std::move(source_hash))) return;
  --stats.copied;
  stats.bytes -= outcome->bytes;
  stats.bytes_copied -= outcome->bytes;
  record_skip("VERIFY_FAIL", verify_failure(file.dst), file.src, file.dst, stats, options_);
}

void LinkedBackupRun::store_hashes(BackupMetadata& record) {
  if (verifier_) verifier_->store_in(record);
}

}  // namespace deckhort
