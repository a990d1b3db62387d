#pragma once

// The temporary file of a whole-file rewrite (settings.xml, database.xml, playlists, records,
// the catalog, templates, .bak copies): made in the folder of the file it will become, under a
// name nobody can foresee, and created exclusively. A file or link that someone planted under
// such a name in a shared folder is never opened, followed or truncated: creating fails, and
// the next name is tried.

#include <filesystem>
#include <string_view>
#include <system_error>

#include "deckhort/platform/durable.h"

namespace deckhort::platform {

// ".deckhort-<16 random hex digits>.tmp": the form is_temporary_file_name recognises, so a
// file left behind by a crash is never copied.
std::filesystem::path::string_type random_temporary_file_name();

class TemporaryFile {
 public:
  // Creates a new file in `folder` (O_CREAT|O_EXCL|O_NOFOLLOW with mode 0600; CREATE_NEW on
  // Windows), trying another name while one is taken. Sets `error` when none could be made.
  TemporaryFile(const std::filesystem::path& folder, std::error_code& error);
  // Removes the file unless it took its final name.
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Gives the open file the permission bits of `original` and, where the process may, its
  // owner and group (on Windows its hidden, system and not-indexed attributes). Done on the
  // open file, so a link put in its place meanwhile changes nothing else.
  [[nodiscard]] std::error_code take_attributes_of(const std::filesystem::path& original);

  [[nodiscard]] std::error_code write(std::string_view bytes);

  // Flushes the data to the disk and closes the file.
  [[nodiscard]] std::error_code finish();

  // Renames the finished file over `target` (rename_durably): a link at `target` is replaced,
  // never followed.
  [[nodiscard]] std::error_code replace(const std::filesystem::path& target);

  // Gives the finished file the name `target` only where nothing stands under it (a file, a
  // folder, a link): std::errc::file_exists otherwise. The folder is flushed after.
  [[nodiscard]] std::error_code take_free_name(const std::filesystem::path& target);

 private:
  void close();

  std::filesystem::path path_;
  NativeFile file_;
  bool open_ = false;
  bool renamed_ = false;
};

}  // namespace deckhort::platform
