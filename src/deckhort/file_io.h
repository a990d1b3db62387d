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
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// A name for a temporary file beside `target` that no other writer uses.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

}  // namespace deckhort
