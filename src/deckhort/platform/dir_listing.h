#pragma once

// Listing one folder in the order the file system gives, without sorting.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <system_error>

#include "deckhort/platform/file_state.h"

namespace deckhort::platform {

using NativeChar = std::filesystem::path::value_type;
using NativeString = std::filesystem::path::string_type;
using NativeView = std::basic_string_view<NativeChar>;

enum class EntryKind {
  file,            // anything that is not a folder: regular files, links to files, broken links, pipes
  folder,          // a real folder (not a link)
  link_to_folder,  // a link whose target is a folder; never entered
};

struct FolderEntry {
  NativeView name;
  EntryKind kind;
  // Size in bytes (of the link's target for a link), -1 when it cannot be read or was not asked for.
  std::int64_t size = -1;
  // What read_file_state would give for a file, where the listing read it on the way (with the
  // sizes, elsewhere than on Windows).
  std::optional<FileState> state;
};

using FolderVisitor = std::function<void(const FolderEntry& entry)>;

// Calls `visit` for each entry of the folder ("." and ".." left out) in listing order.
// Returns false when the folder cannot be listed, or its listing broke off part-way (the
// entries read until then have been visited), with the system's reason in `error` when given.
// Entries that cannot be typed count as files.
bool list_folder(const std::filesystem::path& folder, bool want_sizes, const FolderVisitor& visit,
                 std::error_code* error = nullptr);

}  // namespace deckhort::platform
