#pragma once

// One backup run with linking and verification: each listed file is linked to the previous
// backup's copy when unchanged, otherwise copied by the copy engine and, when asked, read back
// and compared with its source.

#include <filesystem>
#include <optional>

#include "deckhort/backups/backup_linker.h"
#include "deckhort/backups/copy_verification.h"
#include "deckhort/copy/copy_engine_detail.h"
#include "deckhort/platform/written_items_flush.h"

namespace deckhort {

class LinkedBackupRun {
 public:
  // `destination` is the new backup's copy of the source. Each folder the run fills and each
  // file it copies without flushing it (settings.flush) is noted in `written`, rooted at
  // `destination`, for the flush before the record calls the backup complete.
  LinkedBackupRun(std::optional<PreviousBackup> previous, const std::filesystem::path& destination, bool verify,
                  const CopyOptions& options, const CopyRunSettings& settings, platform::WrittenItems& written);

  // The handler for copy_listed_files: decides on the walk's thread whether a file is linked
  // and leaves the link, or the copy and its read-back, to the run's job runner,
  // job_runner(verify), on a copy worker. Counts a linked file as copied (and in `linked`; its
  // size in `bytes`, not in `bytes_copied`), and a copy that fails verification as skipped under
  // VERIFY_FAIL (the bad copy removed). A verified copy's source is hashed while it is copied,
  // so it is read only once.
  FileStep handle(const ListedFile& file, CopyStats& stats, ParentFolderCache& cache);

  // What copies (or links) a file of this run: with `verify` the source of a copy is hashed
  // while it is copied and the copy read back against that hash (the matching copy's hash comes
  // back in the result); a link is not read back.
  static CopyJobRunner job_runner(bool verify);

  // Puts the collected hashes into the record when the run verified.
  void store_hashes(BackupMetadata& record);

 private:
  bool link_wanted(const ListedFile& file);
  void finish(const ListedFile& file, ParentFolderCache& cache, CopyStats& stats, CopyJobResult& result);
  void note_folder(const ListedFile& file);
  static CopyJobResult copy_and_verify(const CopyJob& job, LiveFileBytes& live);

  BackupLinker linker_;
  std::optional<CopyVerifier> verifier_;
  const CopyOptions& options_;
  const CopyRunSettings& settings_;
  platform::WrittenItems& written_;
  std::optional<platform::NativeString> folder_noted_;  // the folder of the previous file
};

}  // namespace deckhort
