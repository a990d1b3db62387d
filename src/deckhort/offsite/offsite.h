#pragma once

// Copies of complete backups off the machine, in a restic repository (encrypted, deduplicated,
// verifiable): setting one up, uploading a backup folder as one snapshot, listing, restoring a
// snapshot as a new backup folder, forgetting old ones by the keep rules, and checking.
//
// Each snapshot holds one `{stamp}_{host}` folder's contents at its top (the record and the
// `VirtualDJ` folder), is made with restic's `--host` set to the backup's host and carries the
// tags "deckhort", "stamp:{stamp}", "host:{host}", "kind:{kind}" and "bytes:{bytes}" (the size
// restic 0.14 does not list). After an upload the backup's record names the snapshot.
//
// Nothing here throws for a failure of restic or the repository: every call returns ok false
// with the German text; deckhort::Error only for faults nobody expected.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "deckhort/base/result.h"
#include "deckhort/copy/copy_options.h"
#include "deckhort/offsite/restic_runner.h"

namespace deckhort::offsite {

// From restic's status lines.
struct UploadProgress {
  double fraction = 0;  // 0..1
  std::int64_t bytes_done = 0;
  std::int64_t bytes_total = 0;
  std::optional<std::int64_t> seconds_remaining;
};
using UploadProgressFn = std::function<void(const UploadProgress&)>;

struct OffsiteOptions {
  UploadProgressFn progress;
  LogLineFn log_line;
  // Once it holds true, restic is interrupted (it cleans up and leaves the repository
  // consistent) and the call returns a stopped result.
  const std::atomic<bool>* stop_requested = nullptr;
};

struct OffsiteSnapshot {
  std::string id;           // restic's full id
  std::string short_id;     // its first 8 characters
  std::string time;         // when it was made, as restic gives it (RFC 3339)
  std::string backup_name;  // the `{stamp}_{host}` folder it holds
  std::string stamp;
  std::string host;
  std::string kind;
  std::optional<std::int64_t> bytes;  // the backup's size, from its tag
};

// `restic init`. ok false when the address holds a repository already.
Result init_repository(const Repository& repository, const OffsiteOptions& options = {});

struct UploadResult {
  Result result;  // details.backup_dir: the uploaded folder; details.stopped when stopped
  std::string snapshot_id;
  std::int64_t bytes_added = 0;  // what the repository grew by (after deduplication)
};

// Uploads one complete backup folder (`{stamp}_{host}`, its record saying complete, its run
// over); an incomplete or running one, or one without a record, is refused. A previous
// snapshot of the same host is restic's parent, so a repeat upload reads only what changed.
UploadResult upload_backup(const Repository& repository, const std::filesystem::path& backup_dir,
                           const OffsiteOptions& options = {});

struct SnapshotList {
  bool ok = true;
  std::string message;
  std::vector<OffsiteSnapshot> snapshots;  // Deckhort's snapshots only, newest first
};
SnapshotList list_snapshots(const Repository& repository, const OffsiteOptions& options = {});

// Restores the snapshot into a hidden `.deckhort-new-…` folder under `backups_root`, checks it
// against its record (complete; number and size of the files; stored hashes where it has
// them; restic's own check of what it wrote), and only then gives it its name `{stamp}_{host}`
// (`_2`, ... when taken). details.backup_dir is the new folder. A failed check leaves nothing.
Result restore_snapshot(const Repository& repository, const std::string& snapshot_id,
                        const std::filesystem::path& backups_root, const OffsiteOptions& options = {});

struct KeepRules {
  int keep_last = 0;
  int keep_daily = 0;
  int keep_weekly = 0;
};

struct ForgetResult {
  bool ok = true;
  bool applied = false;
  std::string message;
  std::vector<OffsiteSnapshot> kept;
  std::vector<OffsiteSnapshot> removed;  // would be removed, on a dry run
};

// The keep rules over Deckhort's snapshots of each host (`restic forget --group-by host`);
// without `apply` a dry run. Applied, the data nothing refers to any more is removed
// (`--prune`).
ForgetResult forget_snapshots(const Repository& repository, const KeepRules& rules, bool apply,
                              const OffsiteOptions& options = {});

// "1 ausgelagertes Backup", "3 ausgelagerte Backups": the count and the noun it takes.
std::string offsite_backups_text(std::size_t count);

// `restic check`, reading `read_data_percent` % of the data as well when given (1..100).
Result check_repository(const Repository& repository, std::optional<double> read_data_percent = std::nullopt,
                        const OffsiteOptions& options = {});

}  // namespace deckhort::offsite
