/*
 * Collects the relative paths of all files below a root using an explicit stack of relative folder
 * paths. The paths are stored in FileList's single buffer, where consecutive entries touch and
 * ends_ and name_starts_ mark the boundaries.
 */
#include "deckhort/tree_listing.h"

#include <algorithm>
#include <string>

namespace deckhort {

namespace fs = std::filesystem;
using platform::NativeString;
using platform::NativeView;

void FileList::add(NativeView folder, NativeView name) {
  if (!folder.empty()) {
    text_.append(folder);
    text_.push_back(fs::path::preferred_separator);
  }
  name_starts_.push_back(text_.size());
  text_.append(name);
  ends_.push_back(text_.size());
}

NativeView FileList::relative(std::size_t index) const {
  // Entries are appended back to back, so entry i begins where entry i-1 ended. With "/" as
  // separator, add("a", "x") and add("", "y") give the text "a/xy" and ends_ {3, 4}, and
  // relative(1) is "y".
  const std::size_t begin = index == 0 ? 0 : ends_[index - 1];
  return NativeView(text_).substr(begin, ends_[index] - begin);
}

NativeView FileList::name(std::size_t index) const {
  return NativeView(text_).substr(name_starts_[index], ends_[index] - name_starts_[index]);
}

FileList list_tree_files(const fs::path& root, const std::atomic<bool>* stop_requested) {
  FileList files;
  // Folders still to visit, relative to root; the next one to visit is at the back.
  std::vector<NativeString> pending{NativeString()};
  std::vector<NativeString> sub_folders;
  while (!pending.empty()) {
    // The stop flag is read once per folder, so a folder already being listed is finished first.
    if (stop_requested != nullptr && stop_requested->load()) break;
    const NativeString folder = std::move(pending.back());
    pending.pop_back();
    sub_folders.clear();
    platform::list_folder(folder.empty() ? root : root / folder, false, [&](const platform::FolderEntry& entry) {
      if (entry.kind == platform::EntryKind::file) {
        files.add(folder, entry.name);
      } else if (entry.kind == platform::EntryKind::folder) {
        NativeString path = folder;
        if (!path.empty()) path.push_back(fs::path::preferred_separator);
        path.append(entry.name);
        sub_folders.push_back(std::move(path));
      }
    });
    // The list is reversed so that the first listed sub-folder ends up at the back of the stack
    // and is visited next.
    std::move(sub_folders.rbegin(), sub_folders.rend(), std::back_inserter(pending));
  }
  return files;
}

}  // namespace deckhort
