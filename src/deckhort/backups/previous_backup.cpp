#include "deckhort/backups/previous_backup.h"

#include <string>
#include <system_error>

#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/backup_source.h"
#include "deckhort/backups/previous_tree_states.h"
#include "deckhort/base/text.h"
#include "deckhort/copy/tree_listing.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

constexpr const char* TREE_FOLDER = "VirtualDJ";

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

std::string comparable_folder_path(const fs::path& folder) {
  std::error_code ec;
  fs::path normal = fs::weakly_canonical(folder, ec);
  if (ec) normal = folder.lexically_normal();
  std::string text = path_text(normal);
  while (text.size() > 1 && (text.back() == '/' || text.back() == static_cast<char>(fs::path::preferred_separator))) {
    text.pop_back();
  }
#ifdef _WIN32
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
#endif
  return text;
}

std::optional<PreviousBackup> find_previous_backup(const fs::path& backups_root, const fs::path& source,
                                                   const fs::path& except) {
  const SourceIdentity wanted = folder_identity(source);
  const std::string left_out = except.empty() ? std::string() : comparable_folder_path(except);
  for (const BackupFolderInfo& info : list_backup_folders(backups_root)) {
    if (!info.complete() || info.running) continue;
    if (!left_out.empty() && comparable_folder_path(info.folder) == left_out) continue;
    if (info.metadata && !record_names_folder(*info.metadata, wanted)) continue;
    const fs::path tree = info.folder / TREE_FOLDER;
    if (is_folder(tree)) return PreviousBackup{info.folder, tree};
  }
  return std::nullopt;
}

std::optional<BackupTree> backup_tree_at(const fs::path& dir) {
  if (is_folder(dir / TREE_FOLDER)) return BackupTree{dir, dir / TREE_FOLDER};
  if (is_folder(dir)) return BackupTree{dir.parent_path(), dir};
  return std::nullopt;
}

bool unchanged_since_previous(const platform::FileState& source, const fs::path& previous_copy) {
  return unchanged_since_previous(source, platform::read_file_state(previous_copy));
}

bool unchanged_since_previous(const platform::FileState& source, const std::optional<platform::FileState>& previous) {
  return previous && previous->regular && source.regular && *previous == source;
}

std::int64_t bytes_to_write(const fs::path& source, const std::optional<PreviousBackup>& previous,
                            const std::atomic<bool>* stop_requested) {
  // The previous backup is listed beside the source, as a linked backup does.
  std::optional<PreviousTreeStates> previous_states;
  if (previous) previous_states.emplace(previous->tree, stop_requested);
  const FileList files = list_tree_files(source, ListingOptions{stop_requested, {}});
  std::int64_t bytes = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (stop_requested != nullptr && stop_requested->load()) break;
    const platform::FileState* listed = files.state(i);
    const auto state = listed != nullptr
                           ? std::optional(*listed)
                           : platform::read_file_state(source / platform::NativeString(files.relative(i)));
    if (!state) continue;
    if (previous_states && unchanged_since_previous(*state, previous_states->state_of(files.relative(i)))) continue;
    bytes += state->size;
  }
  return bytes;
}

}  // namespace deckhort
