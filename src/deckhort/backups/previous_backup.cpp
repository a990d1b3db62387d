/*
 * Finds the backup a new run compares with, decides whether a source file may be linked to its
 * earlier copy, and counts the bytes a run will write. `find_previous_backup` takes the first
 * folder from `list_backup_folders` that passes every test. `bytes_to_write` starts a
 * `PreviousTreeStates` listing of that backup's tree, lists the source meanwhile, and adds the
 * size of each file that `unchanged_since_previous` does not accept. Start times come from each
 * record's ISO stamp, converted to UTC seconds.
 */
#include "deckhort/backups/previous_backup.h"

#include <string>
#include <system_error>

#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/backup_source.h"
#include "deckhort/backups/previous_tree_states.h"
#include "deckhort/base/text.h"
#include "deckhort/base/time.h"
#include "deckhort/copy/tree_listing.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

constexpr const char* TREE_FOLDER = "VirtualDJ";

// Any error counts as "not a folder", so an unreadable path is simply passed over.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Empty when the record's start cannot be parsed as an ISO stamp.
std::optional<std::int64_t> started_at(const BackupMetadata& record) {
  const std::optional<IsoStamp> stamp = read_iso_stamp(record.started);
  return stamp ? utc_seconds(*stamp) : std::nullopt;
}

std::optional<std::int64_t> started_at(const fs::path& backup_dir) {
  const BackupFolderInfo info = read_backup_folder(backup_dir);
  return info.metadata ? started_at(*info.metadata) : std::nullopt;
}

// A time in whole steps of 10 ms may come from a file system that keeps no finer one (exFAT
// keeps 10 ms, FAT 2 s, many shares 1 s); one with a finer part surely does not.
bool coarse_time(const platform::FileState& state) {
  constexpr std::int32_t COARSEST_FINE_STEP_NS = 10'000'000;
  // Example: 120 000 000 ns leaves no remainder, so the time counts as coarse; 123 456 789 ns does
  // not. A time of exactly 0 ns also counts as coarse.
  return state.modified_nanoseconds % COARSEST_FINE_STEP_NS == 0;
}

// The modification times agree as far as both file systems keep them.
bool same_time(const platform::FileState& source, const platform::FileState& previous, bool coarse) {
  if (source.modified_seconds != previous.modified_seconds) return false;
  return coarse || source.modified_nanoseconds == previous.modified_nanoseconds;
}

}  // namespace

std::string comparable_folder_path(const fs::path& folder) {
  std::error_code ec;
  // Falls back to a purely lexical form when resolving fails, so the function always returns some
  // text.
  fs::path normal = fs::weakly_canonical(folder, ec);
  if (ec) normal = folder.lexically_normal();
  std::string text = path_text(normal);
  // The size > 1 test keeps a lone root separator: "/a/b/" becomes "/a/b", but "/" stays "/".
  while (text.size() > 1 && (text.back() == '/' || text.back() == static_cast<char>(fs::path::preferred_separator))) {
    text.pop_back();
  }
#ifdef _WIN32
  // Only ASCII A–Z are folded; other letters keep their case.
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
#endif
  return text;
}

std::optional<PreviousBackup> find_previous_backup(const fs::path& backups_root, const fs::path& source,
                                                   const fs::path& except) {
  const SourceIdentity wanted = folder_identity(source);
  // An empty `except` leaves nothing out. Otherwise it is compared in comparable form, so another
  // spelling of the same folder is still skipped.
  const std::string left_out = except.empty() ? std::string() : comparable_folder_path(except);
  for (const BackupFolderInfo& info : list_backup_folders(backups_root)) {
    if (!info.complete() || info.running) continue;
    if (!left_out.empty() && comparable_folder_path(info.folder) == left_out) continue;
    // A folder without a record passes this test.
    if (info.metadata && !record_names_folder(*info.metadata, wanted)) continue;
    const fs::path tree = info.folder / TREE_FOLDER;
    // A backup without its tree folder is passed over, and the search goes on to the next one.
    if (!is_folder(tree)) continue;
    return PreviousBackup{info.folder, tree, info.metadata ? started_at(*info.metadata) : std::nullopt};
  }
  return std::nullopt;
}

std::optional<BackupTree> backup_tree_at(const fs::path& dir) {
  // A folder that holds `VirtualDJ` is tested first. Otherwise `dir` itself is the tree, and the
  // parent's record supplies the start: for ".../X/VirtualDJ", backup_dir is ".../X".
  if (is_folder(dir / TREE_FOLDER)) return BackupTree{dir, dir / TREE_FOLDER, started_at(dir)};
  if (is_folder(dir)) return BackupTree{dir.parent_path(), dir, started_at(dir.parent_path())};
  return std::nullopt;
}

bool unchanged_since_previous(const platform::FileState& source, const fs::path& previous_copy,
                              std::optional<std::int64_t> previous_started) {
  return unchanged_since_previous(source, platform::read_file_state(previous_copy), previous_started);
}

bool unchanged_since_previous(const platform::FileState& source, const std::optional<platform::FileState>& previous,
                              std::optional<std::int64_t> previous_started) {
  if (!previous || !previous->regular || previous->link || !source.regular) return false;
  if (previous->size != source.size || previous->permissions != source.permissions) return false;
  const bool coarse = coarse_time(source) || coarse_time(*previous);
  if (!same_time(source, *previous, coarse)) return false;
  // Times that are fine on both sides and equal to the nanosecond are enough.
  if (!coarse) return true;
  // Example: with a source time of 1000 s, a start of 1003 gives 1002 < 1003, so the file is
  // unchanged. A start of 1002 fails, so the file is written again.
  return previous_started && source.modified_seconds + COARSE_TIME_STEP_SECONDS < *previous_started;
}

std::int64_t bytes_to_write(const fs::path& source, const std::optional<PreviousBackup>& previous,
                            const std::atomic<bool>* stop_requested) {
  // The previous backup is listed beside the source, as a linked backup does.
  std::optional<PreviousTreeStates> previous_states;
  // The previous tree is listed on its own thread while the next line lists the source.
  if (previous) previous_states.emplace(previous->tree, stop_requested);
  const FileList files = list_tree_files(source, ListingOptions{stop_requested, {}});
  std::int64_t bytes = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // A stop leaves the count covering only the files seen so far.
    if (stop_requested != nullptr && stop_requested->load()) break;
    const platform::FileState* listed = files.state(i);
    // The state from the listing is used where there is one; otherwise the file is read now. A
    // file that has vanished is skipped.
    const auto state = listed != nullptr
                           ? std::optional(*listed)
                           : platform::read_file_state(source / platform::NativeString(files.relative(i)));
    if (!state) continue;
    if (previous_states &&
        unchanged_since_previous(*state, previous_states->state_of(files.relative(i)), previous->started)) {
      continue;
    }
    bytes += state->size;
  }
  return bytes;
}

}  // namespace deckhort
