#pragma once

// Whole-file reads and crash-safe whole-file writes.

#include <filesystem>
#include <string>
#include <string_view>

namespace deckhort {

// Reads the file's bytes. Anything that is not a regular file (a folder, a named pipe, a
// device) is refused before it is opened for reading, so a pipe cannot hang the caller and a
// folder is not read as a file. Throws deckhort::Error "{file}: {reason}", the reason in German
// for the usual causes.
std::string read_file_bytes(const std::filesystem::path& file);

// Writes the bytes to a temporary file beside `target` (made exclusively under an unforeseeable
// name, see platform/temporary_file.h), flushes it to the disk and renames it over `target`,
// then flushes the folder: a reader never meets a half-written file, a failed write keeps the
// old one, and a power cut leaves the old content or the new one. Throws deckhort::Error
// "{target}: {reason}" on failure (the temporary file is removed).
// An existing file keeps its permission bits and, where the process may, its owner; a link
// stays a link, and the file it names gets the new content in its own folder.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// The same, but the new file takes the permission bits and owner of `attributes_from` (an
// existing file), as a copy of a file does, and whatever stands at `target` is replaced, a link
// included: it is never followed (a .bak copy beside the file it keeps).
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           const std::filesystem::path& attributes_from);

// Writes the bytes as a new file named `target`, with the attributes of `attributes_from`, in
// the same safe way; the file takes its name only where nothing stands under it (a file, a
// folder, a link). Returns false, with nothing written, when the name is taken; throws like
// write_file_atomically on other failures.
[[nodiscard]] bool write_new_file(const std::filesystem::path& target, std::string_view bytes,
                                  const std::filesystem::path& attributes_from);

}  // namespace deckhort
