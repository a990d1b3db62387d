#pragma once

// Whole-file reads and crash-safe whole-file writes.

#include <filesystem>
#include <string>
#include <string_view>

namespace deckhort {

// Reads the file's bytes; throws deckhort::Error naming the file and the system's reason.
std::string read_file_bytes(const std::filesystem::path& file);

// Writes the bytes to a temporary file beside `target` and renames it over `target` once
// the write is complete, so a reader never meets a half-written file and a failed write keeps
// the old one. Throws deckhort::Error on failure (the temporary file is removed).
void write_file_atomically(const std::filesystem::path& target, std::string_view bytes);

// A name for a temporary file beside `target` that no other writer uses.
std::filesystem::path temporary_sibling(const std::filesystem::path& target);

}  // namespace deckhort
