#pragma once

// The linking half of a linked backup: which previous backup it links to, and for each file,
// a hard link to the previous backup's copy when the file is unchanged since then (made by the
// file's copy job, see CopyJob::link_root). A file that cannot be linked is copied by the same
// job, as in any backup.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "deckhort/backups/previous_backup.h"
#include "deckhort/backups/previous_tree_states.h"
#include "deckhort/copy/copy_options.h"
#include "deckhort/platform/hard_link.h"

namespace deckhort {

// How a backup treats the previous one; the window's check boxes and the CLI's switches.
struct BackupLinking {
  enum class Mode {
    copy_all,       // every file copied, as without linking
    link_previous,  // link to the newest complete backup of the same source in the same root
    link_dest,      // link to the backup named in `link_dest`
  };
  Mode mode = Mode::copy_all;
  std::filesystem::path link_dest;
  // Read each copy back and compare it with the source by XXH3-128; store the hashes.
  bool verify = false;
};

struct LinkChoice {
  std::optional<PreviousBackup> previous;  // empty: every file is copied
  std::string error;                       // German, when the backup must not start (a named backup that is missing)
  std::string note;                        // German, a line to log (why no previous backup is used), may be empty
};

// The previous backup for a backup of `source` into `new_backup_dir` below `backups_root`.
// A previous backup inside the source folder itself (other than in a backups root kept there)
// is refused with a note: its "copies" would be the live files.
LinkChoice choose_previous_backup(const std::filesystem::path& source, const std::filesystem::path& backups_root,
                                  const std::filesystem::path& new_backup_dir, const BackupLinking& linking);

class BackupLinker {
 public:
  // Links into `new_tree`, the copy of the source the new backup makes. Starts listing the
  // previous backup's copy at once, beside the run's own listing: what a file is compared with
  // is its previous copy's state when the run began (read again when the listing has none).
  BackupLinker(std::optional<PreviousBackup> previous, const std::filesystem::path& new_tree, LogLineFn log_line,
               const std::atomic<bool>* stop_requested = nullptr);

  // True when new_tree/relative (`relative` with native separators) is to be given the data of
  // the previous backup's copy of `relative`, that is when the source file, in `state`, is
  // unchanged since then; false when the file must be copied: it changed, or the previous
  // backup lacks it, or links have failed for good. A backup passes the state its listing read:
  // it stands for its files as they were listed. The link itself is made where the file's job
  // runs (a copy worker), from previous_tree() / relative; its outcome comes back through
  // note_linked or note_link_failure.
  bool link_wanted(platform::NativeView relative, const platform::FileState& state);
  // The previous backup's copy of the source, where link_wanted files are linked from.
  const std::filesystem::path& previous_tree() const { return previous_->tree; }

  void note_linked(std::int64_t bytes);
  // A link that failed is logged once per reason; after one that every further link would meet
  // as well (another file system, a drive without hard links) no more links are wanted.
  void note_link_failure(const std::error_code& error, platform::NativeView relative);

  std::int64_t linked() const { return linked_; }
  std::int64_t linked_bytes() const { return linked_bytes_; }
  const std::optional<PreviousBackup>& previous() const { return previous_; }

 private:
  std::optional<PreviousBackup> previous_;
  std::filesystem::path new_tree_;
  std::unique_ptr<PreviousTreeStates> previous_states_;
  LogLineFn log_line_;
  bool gave_up_ = false;
  std::set<platform::LinkFailureReason> reported_;
  std::int64_t linked_ = 0;
  std::int64_t linked_bytes_ = 0;
};

}  // namespace deckhort
