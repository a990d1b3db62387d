#pragma once

// The records every file and settings operation hands back to its caller.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace deckhort {

// Statistics of one copy run. `failed` is never incremented by the tool: a failed copy is
// counted under `skipped` with its reason. `total` is the number of files listed, also when the
// run was stopped before it handled them all.
struct CopyStats {
  std::int64_t total = 0;
  std::int64_t copied = 0;
  std::int64_t skipped = 0;
  std::int64_t failed = 0;
  // Reason code -> count, in the order in which each reason first occurred.
  std::vector<std::pair<std::string, std::int64_t>> reasons;
  // Reason code -> up to max_examples example paths, in order of occurrence.
  std::vector<std::pair<std::string, std::vector<std::string>>> examples;
  // Bytes of the files copied (their sizes when their copies began).
  std::int64_t bytes = 0;
  // A stop request ended the run before every listed file was handled.
  bool stopped = false;
  // Linked backups: files hard-linked to the previous backup's copy (counted in `copied` too),
  // and the bytes really written (linked files excluded).
  std::int64_t linked = 0;
  std::int64_t bytes_copied = 0;

  // Counts the reason once; keeps a non-empty example while the reason has fewer than
  // max_examples. Does not touch `skipped`.
  void add_reason(std::string_view reason, std::string_view example = {}, std::size_t max_examples = 5);

  std::int64_t reason_count(std::string_view reason) const;
  const std::vector<std::string>* examples_for(std::string_view reason) const;
};

// "{'COPY_FAIL': 2, 'ACCESS_DENIED': 1}"; "{}" for none.
std::string render_reasons(const CopyStats& stats);

struct ResultDetails {
  std::optional<std::string> backup_dir;  // the time-stamped backup folder (not its VirtualDJ)
  std::optional<CopyStats> stats;
  std::optional<std::string> target_snapshot;  // backup_dir of the snapshot made before a restore
  std::optional<std::int64_t> count;           // keys reported by the settings migration
  std::optional<bool> stopped;                 // copy runs: ended early on a stop request
  std::optional<std::string> linked_to;        // linked backups: backup_dir of the backup linked to
  // Music drives a restore or migration had to write onto but could not reach (their labels).
  std::vector<std::string> drives_not_reached;

  bool empty() const {
    return !backup_dir && !stats && !target_snapshot && !count && !stopped && !linked_to && drives_not_reached.empty();
  }
};

// "Abgebrochen: {copied} von {total} Dateien kopiert.", the message of a stopped copy run.
std::string stopped_message(const CopyStats& stats);

// Outcome of a backup, restore, folder migration or settings migration. `ok` is false only for
// the expected failures each operation lists; `details` is then empty, except where a run
// had begun (a restore whose snapshot failed, a backup that could not be finished, a folder
// migration that ended early): it then holds what that run did.
struct Result {
  bool ok = true;
  std::string message;  // German; lines joined by '\n', no final line feed
  ResultDetails details;

  static Result failure(std::string message) { return Result{false, std::move(message), {}}; }
};

}  // namespace deckhort
