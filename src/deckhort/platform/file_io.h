#pragma once

// Whole-file reads and crash-safe whole-file writes.

#include <filesystem>
#include <string>
#include <string_view>

namespace deckhort {

// Reads the file's bytes; throws deckhort::Error naming the file and the system's reason.
std::string read_file_bytes(const std::filesystem::path& file);

// Writes the bytes to a temporary file beside `target`, flushes it to the disk and renames it
// over `target`, then flushes the folder: a reader never meets a half-written file, a failed
// write keeps the old one, and a power cut leaves the old content or the new one. Throws
// deckhort::Error on failure (the temporary file is removed).
// An existing file keeps its permission bits and, where the process may, its owner; a link
// stays a link, and the file it names gets the new content in its own folder.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// The same, but the new file takes the permission bits and owner of `attributes_from` (an
// existing file), as a copy of a file does.
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                           const std::filesystem::path& attributes_from);

// A name for a temporary file beside `target` that no other writer uses.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

}  // namespace deckhort
