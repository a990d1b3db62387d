/*
 * Builds the list of files a copy run works through. FileList keeps every relative path in one
 * text buffer, along with its end offset, name length and listed state; relative and name slice
 * paths back out by index. list_tree_files fills it depth first from a stack of pending folders.
 */
#include "deckhort/copy/tree_listing.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "deckhort/platform/file_copy.h"

namespace deckhort {

namespace fs = std::filesystem;
using platform::NativeString;
using platform::NativeView;

void FileList::add(NativeView folder, NativeView name, std::int64_t size,
                   const std::optional<platform::FileState>& state) {
  states_.push_back(state.value_or(platform::FileState{}));
  // An unread size of -1 is stored, and totalled, as 0.
  states_.back().size = std::max<std::int64_t>(size, 0);
  has_state_.push_back(state.has_value());
  // Files directly in the root have an empty folder and get no leading separator; folder a with
  // name b.txt gives a, the separator, then b.txt.
  if (!folder.empty()) {
    text_.append(folder);
    text_.push_back(fs::path::preferred_separator);
  }
  text_.append(name);
  ends_.push_back(text_.size());
  // A longer name is capped at 65535 so its length fits 16 bits; name() also clips the length to
  // the path's size.
  name_lengths_.push_back(
      static_cast<std::uint16_t>(std::min<std::size_t>(name.size(), std::numeric_limits<std::uint16_t>::max())));
  total_bytes_ += states_.back().size;
}

NativeView FileList::relative(std::size_t index) const {
  // Each path runs from the previous path's end to its own; ends 5 and 12 make path 1 the
  // characters 5 to 11.
  const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
  return NativeView(text_).substr(begin, ends_[index] - begin);
}

NativeView FileList::name(std::size_t index) const {
  const NativeView path = relative(index);
  return path.substr(path.size() - std::min<std::size_t>(name_lengths_[index], path.size()));
}

namespace {

bool is_folder_quietly(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

FileList list_tree_files(const fs::path& root, const ListingOptions& options) {
  FileList files;
  if (!is_folder_quietly(root)) return files;
  // Folders still to visit, relative to root; the next one to visit is at the back.
  std::vector<NativeString> pending{NativeString()};
  std::vector<NativeString> sub_folders;
  while (!pending.empty()) {
    if (options.stop_requested != nullptr && options.stop_requested->load()) {
      files.stopped = true;
      break;
    }
    const NativeString folder = std::move(pending.back());
    pending.pop_back();
    sub_folders.clear();
    std::error_code error;
    const auto visit = [&](const platform::FolderEntry& entry) {
      if (entry.kind == platform::EntryKind::file) {
        if (!platform::is_temporary_file_name(entry.name)) files.add(folder, entry.name, entry.size, entry.state);
      } else if (entry.kind == platform::EntryKind::folder) {
        NativeString path = folder;
        if (!path.empty()) path.push_back(fs::path::preferred_separator);
        path.append(entry.name);
        if (path != options.left_out) sub_folders.push_back(std::move(path));
      }
    };
    // A failed listing is recorded, but the sub-folders it met before failing are still queued
    // below.
    if (!platform::list_folder(folder.empty() ? root : root / folder, true, visit, &error)) {
      files.failures.push_back({folder, error});
    }
    // Sub-folders are pushed in reverse so the first one listed is popped next, keeping the
    // depth-first listing order.
    std::move(sub_folders.rbegin(), sub_folders.rend(), std::back_inserter(pending));
  }
  return files;
}

}  // namespace deckhort
