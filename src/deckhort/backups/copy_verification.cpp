/*
 * Checks each copied file against its source by XXH3 hash and collects one hash per backed-up file
 * for the record. check_copy, or read_back on a worker followed by keep, handles copied files;
 * note_linked takes a linked file's hash from the previous record or reads the file; store_in then
 * moves everything into the record. ScopedReadBackFault objects form a stack through active_fault,
 * which read_back consults.
 */
#include "deckhort/backups/copy_verification.h"

#include <system_error>
#include <utility>

#include "deckhort/backups/content_hash.h"
#include "deckhort/base/error.h"
#include "deckhort/base/text.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// The innermost live ScopedReadBackFault; each one remembers the one it replaced.
const ScopedReadBackFault* active_fault = nullptr;

// Turns hash_file's Error into an empty result, so an unreadable file counts as a mismatch and is
// not thrown.
std::optional<std::string> try_hash(const fs::path& file) {
  try {
    return hash_file(file);
  } catch (const Error&) {
    return std::nullopt;
  }
}

}  // namespace

CopyVerifier::CopyVerifier(const std::optional<PreviousBackup>& previous) {
  if (!previous) return;
  const BackupFolderInfo info = read_backup_folder(previous->backup_dir);
  // Without a record made with this algorithm no hashes are taken over, and note_linked reads each
  // linked file itself.
  if (!info.metadata || info.metadata->hash_algorithm != HASH_ALGORITHM) return;
  previous_keys_ = info.metadata->hash_keys;
  for (auto& [relative, digest] : info.metadata->hashes) previous_hashes_.emplace(relative, digest);
}

bool CopyVerifier::check_copy(const fs::path& src, const fs::path& dst, const fs::path& relative,
                              std::optional<std::string> source_hash) {
  std::optional<std::string> copy_hash = read_back(src, dst, relative, std::move(source_hash));
  if (!copy_hash) return false;
  keep(relative, std::move(*copy_hash));
  return true;
}

std::optional<std::string> CopyVerifier::read_back(const fs::path& src, const fs::path& dst, const fs::path& relative,
                                                   std::optional<std::string> source_hash) {
  if (!source_hash) source_hash = try_hash(src);
  std::optional<std::string> copy_hash = try_hash(dst);
  // A digest of other bytes replaces the real one, so the comparison below treats the copy as it
  // would one that reads back differently.
  if (copy_hash && active_fault != nullptr && active_fault->applies_(relative)) copy_hash = hash_bytes("faulty");
  // A missing hash on either side counts as a mismatch: the copy is removed rather than kept
  // unchecked.
  if (!source_hash || !copy_hash || *source_hash != *copy_hash) {
    std::error_code ignored;
    fs::remove(dst, ignored);
    return std::nullopt;
  }
  return copy_hash;
}

void CopyVerifier::keep(const fs::path& relative, std::string copy_hash) {
  hashes_.emplace_back(hash_key(relative), std::move(copy_hash));
}

void CopyVerifier::note_linked(const fs::path& dst, const fs::path& relative) {
  std::string key = hash_key(relative);
  // An older record's key stands for one name only where the name is valid UTF-8.
  const bool one_name = previous_keys_ == HashKeyForm::escaped || is_valid_utf8(path_text(relative));
  const auto found = one_name ? previous_hashes_.find(hash_key(relative, previous_keys_)) : previous_hashes_.end();
  if (found != previous_hashes_.end()) {
    hashes_.emplace_back(std::move(key), found->second);
  } else if (std::optional<std::string> digest = try_hash(dst)) {
    hashes_.emplace_back(std::move(key), std::move(*digest));
  }
}

void CopyVerifier::store_in(BackupMetadata& record) {
  record.hash_algorithm = std::string(HASH_ALGORITHM);
  record.hashes = std::move(hashes_);
  // A moved-from vector is only guaranteed valid, not empty; clearing starts the next collection
  // empty.
  hashes_.clear();
}

ScopedReadBackFault::ScopedReadBackFault(std::function<bool(const fs::path&)> applies)
    : applies_(std::move(applies)), previous_(active_fault) {
  active_fault = this;
}

// Restores the fault that was active before, so nested faults must be destroyed in reverse order
// of creation.
ScopedReadBackFault::~ScopedReadBackFault() { active_fault = previous_; }

}  // namespace deckhort
