#pragma once

// Verification while a backup runs: each copied file is read back and compared with the
// source's XXH3-128 hash, and the hashes of all files of the backup are collected for its
// record, so `verify` can check it later without the source.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/previous_backup.h"

namespace deckhort {

class CopyVerifier {
 public:
  // Takes over the hashes the previous backup's record stored, for the files linked to it.
  explicit CopyVerifier(const std::optional<PreviousBackup>& previous);

  // After a copy: true when the copy at `dst` holds the bytes `source_hash` describes (hashed
  // from `src` when not given, e.g. where the copy could not hash while copying). A copy that
  // differs, or cannot be read back, is removed and false returned; the caller reports it.
  bool check_copy(const std::filesystem::path& src, const std::filesystem::path& dst,
                  const std::filesystem::path& relative, std::optional<std::string> source_hash = {});

  // check_copy in two steps, for a copy made on a worker thread: read_back touches nothing of
  // the verifier (it may run beside other files' checks) and gives the copy's hash when the copy
  // matches; keep then collects that hash for the record.
  static std::optional<std::string> read_back(const std::filesystem::path& src, const std::filesystem::path& dst,
                                              const std::filesystem::path& relative,
                                              std::optional<std::string> source_hash);
  void keep(const std::filesystem::path& relative, std::string copy_hash);

  // After a link: a linked file is the previous backup's copy, checked when that backup was
  // made, so it is not read again; its hash comes from the previous record, or, when that
  // backup was not verified, from reading the file once.
  void note_linked(const std::filesystem::path& dst, const std::filesystem::path& relative);

  // Moves the collected hashes into the record, with the algorithm's name.
  void store_in(BackupMetadata& record);

 private:
  std::unordered_map<std::string, std::string> previous_hashes_;
  HashKeyForm previous_keys_ = HashKeyForm::escaped;
  std::vector<std::pair<std::string, std::string>> hashes_;
};

// For tests: while one lives, reading back a copy whose relative path `applies` accepts hands
// back data other than those written, as a faulty drive or cable would. Create and destroy it
// while no backup runs; copy workers only read it.
class ScopedReadBackFault {
 public:
  explicit ScopedReadBackFault(std::function<bool(const std::filesystem::path& relative)> applies);
  ~ScopedReadBackFault();
  ScopedReadBackFault(const ScopedReadBackFault&) = delete;
  ScopedReadBackFault& operator=(const ScopedReadBackFault&) = delete;

 private:
  std::function<bool(const std::filesystem::path&)> applies_;
  const ScopedReadBackFault* previous_;

  friend class CopyVerifier;
};

}  // namespace deckhort
