#pragma once

// Copying one file with its content, access and modification times and permission bits
// (on Windows: the attributes, read-only included).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace deckhort::platform {

// When a copy flushes its data to the disk before the temporary file takes the final name.
enum class FlushWhen {
  never,      // the caller flushes later (a backup flushes its file system once at the end)
  replacing,  // only when an existing file is replaced: a power cut cannot leave garbage in its place
  always,     // every file (where the file system cannot be flushed at once)
};

struct FileCopyOutcome {
  std::int64_t bytes = 0;  // the source's size when the copy began
  // The source's size or modification time differed after the copy from before it: something
  // wrote to it meanwhile, so the copy may hold a mixture of old and new content.
  bool changed_during_copy = false;
  // The copy's data passed through the observer given to copy_file_with_metadata, all of them.
  bool data_observed = false;
};

struct CopyFileSettings {
  FlushWhen flush = FlushWhen::never;
  // The destination lies in a folder the caller made empty for this run (a new backup): no
  // file, folder or link stands under its name, so it is not looked up before the copy.
  bool destination_is_new = false;
  // Called on the copying thread with the size of each piece of data once it is written (on
  // Windows, as the system's copy reports them), for a figure that moves while a large file is
  // in flight.
  std::function<void(std::int64_t bytes)> written;
};

// Sees the data of a copy piece by piece, in order, as they are written: a verified backup
// hashes the source while copying it, so the source is read only once.
using CopiedDataObserver = std::function<void(const char* data, std::size_t size)>;

// Copies `src` to `dst`, replacing an existing `dst`: the data go into a temporary file in the
// destination's folder, which is renamed over `dst` only once it is complete, so a failed copy
// leaves an existing destination as it was and no partial file behind; `settings.flush` says
// when the temporary file's data go to the disk before the rename. A `dst` that is a folder
// receives the file under its own name; a `dst` that is a link is replaced at its target
// (neither is looked for when `settings.destination_is_new`). A source that is
// not a regular file (a pipe, a device) is refused, never read. With an `observe` callback the
// data pass through memory (no kernel-side copy) and are shown to it; on Windows, where the
// system copies the file, they are not (`data_observed` false). Throws CopyFailure.
FileCopyOutcome copy_file_with_metadata(const std::filesystem::path& src, const std::filesystem::path& dst,
                                        const CopyFileSettings& settings = {},
                                        const CopiedDataObserver& observe = {});

// Removes the temporary files of copies still under way, for a process about to end in the
// middle of one (a second Ctrl+C). Safe in a signal handler: it reads fixed buffers and calls
// unlink only. Does nothing on Windows, where the copying thread holds its file open; a
// leftover temporary file is never copied by a later run anyway.
void remove_temporary_files_in_progress() noexcept;

// True for a name of the form random_temporary_file_name() gives (platform/temporary_file.h) (".deckhort-*.tmp"): such a file
// left behind by a crash is never copied.
bool is_temporary_file_name(std::basic_string_view<std::filesystem::path::value_type> name);

}  // namespace deckhort::platform
