#pragma once

// Keeping the backups root small: which backups to keep by simple rules (the newest few, one a
// day, one a week), what deleting the others frees, and deleting them.
//
// Safety: only whole `{stamp}_{host}` folders directly below the root are ever deleted; a link
// is never followed (a link in the root or inside a backup loses only itself); a backup whose
// run still goes on (it holds its folder's lock), the newest complete backup of each source, the
// newest one whose run reached its end (perhaps skipping a locked file), an incomplete backup
// newer than every other of its source (it may be running where a drive has no locks), and
// folders without Deckhort's record or whose record names a relative source (unless asked for)
// always stay. Sources are told apart as backup_source.h says. A folder is first renamed to a
// hidden name and only then emptied, so a deletion that breaks off never leaves something that
// looks like a whole backup.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "deckhort/copy/copy_options.h"

namespace deckhort {

struct PruneRules {
  int keep_last = 0;    // the N newest backups of each source
  int keep_daily = 0;   // of each of the D latest days that have backups, the newest backup
  int keep_weekly = 0;  // of each of the W latest weeks (Monday to Sunday) with backups, the newest
  // Folders without a readable record take part in the rules too (as one source), and so do
  // records naming a relative source (each text a source of its own); otherwise they always stay.
  bool include_unmarked = false;
};

struct PruneEntry {
  std::filesystem::path folder;
  std::string name;     // the folder's name
  bool remove = false;
  std::string reason;   // German: why it stays or goes ("eines der 3 neuesten", ...)
  std::string source;   // the source its record names; empty without a record
  // Only for folders that go: the bytes of their files, and what deleting them frees. A file
  // with several names (hard links) frees its bytes where its last name goes, in deletion order
  // (oldest first); one with a name outside the deleted folders frees nothing.
  std::int64_t bytes = 0;
  std::int64_t bytes_freed = 0;
  bool planned_complete = false;  // what the record said when planned; deletion checks it again
};

struct PrunePlan {
  std::filesystem::path backups_root;
  std::vector<PruneEntry> entries;  // newest first, as the backup lists show them
  std::int64_t bytes_freed = 0;
  bool stopped = false;  // a stop request ended the measuring early; the plan must not be applied

  std::size_t remove_count() const;
};

// What deleting by the rules would do; deletes nothing. Folders whose names are not backup
// names stay and are listed. A missing root gives an empty plan.
PrunePlan plan_prune(const std::filesystem::path& backups_root, const PruneRules& rules,
                     const std::atomic<bool>* stop_requested = nullptr);

struct PruneResult {
  bool ok = true;       // false when a folder could not be deleted (completely)
  std::string message;  // German; lines joined by '\n'
  std::vector<std::string> removed;  // folder names
  std::vector<std::string> failed;   // folder names
  std::int64_t bytes_freed = 0;      // as planned for the folders that went
};

// Deletes the plan's folders, oldest first, logging each. A folder that has changed since the
// plan (no longer a folder, its record now says otherwise, its run holds the lock) is left alone
// and named in `failed`.
PruneResult apply_prune(const PrunePlan& plan, const LogLineFn& log_line = {});

}  // namespace deckhort
