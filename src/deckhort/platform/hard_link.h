#pragma once

// Hard links: a second name for the data of an existing file. A linked backup gives an
// unchanged file a name in the new backup instead of a second copy; deleting one name leaves
// the data in place until the last name goes. On Windows CreateHardLinkW, elsewhere link().

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

namespace deckhort::platform {

// Why a link could not be made: enough to decide whether trying again for the next file makes
// sense, and to tell the user.
enum class LinkFailureReason {
  other_file_system,  // the two names lie on different drives or file systems
  not_supported,      // the file system has no hard links (FAT, exFAT, some network drives)
  too_many_links,     // the file has as many names as its file system allows (NTFS: 1,023)
  access_denied,      // no permission to link this file or to write into the folder
  name_taken,         // something already has the new name
  source_missing,     // the existing file has gone
  other,
};

// Classifies the error code that create_hard_link returned.
LinkFailureReason classify_link_error(const std::error_code& error);

// "anderes Laufwerk oder Dateisystem", ...: the reason in German, for log lines.
std::string link_failure_text(LinkFailureReason reason);

// True when no further link on the same pair of folders can work either (another file system,
// no hard links at all): a run stops trying and copies.
bool link_failure_is_permanent(LinkFailureReason reason);

// Gives `existing` the additional name `new_link`, which must not exist yet. Returns an empty
// code on success and the system's error otherwise; nothing is left behind on failure.
[[nodiscard]] std::error_code create_hard_link(const std::filesystem::path& existing,
                                               const std::filesystem::path& new_link);

// For tests: while one lives, create_hard_link fails with `error` for each new name that
// `applies` accepts (every name when it is empty), as it would on a FAT drive or across file
// systems. Not thread-safe: create and destroy it while no link is being made.
class ScopedLinkFailure {
 public:
  explicit ScopedLinkFailure(std::error_code error,
                             std::function<bool(const std::filesystem::path& new_link)> applies = {});
  ~ScopedLinkFailure();
  ScopedLinkFailure(const ScopedLinkFailure&) = delete;
  ScopedLinkFailure& operator=(const ScopedLinkFailure&) = delete;

 private:
  std::error_code error_;
  std::function<bool(const std::filesystem::path&)> applies_;
  const ScopedLinkFailure* previous_;

  friend std::error_code create_hard_link(const std::filesystem::path&, const std::filesystem::path&);
};

// What tells apart the files behind names, read without following a link at the name itself.
struct FileIdentity {
  std::uint64_t device = 0;      // the file system (volume serial number on Windows)
  std::uint64_t index = 0;       // the file within it (inode, file index)
  std::uint64_t link_count = 1;  // how many names the file has
  std::int64_t size = 0;
  bool is_folder = false;
  bool is_link = false;  // a symbolic link, or on Windows any reparse point (junctions included)

  bool same_file(const FileIdentity& other) const { return device == other.device && index == other.index; }
};

// The identity of the name itself (a link is described, not followed). Empty with `error` set
// when it cannot be read.
std::optional<FileIdentity> read_file_identity(const std::filesystem::path& path, std::error_code& error);

// The identity of what the name leads to, links (and on Windows junctions) followed: every path
// to one file or folder gives the same device and index, whether through a link, a bind mount,
// a subst drive or a junction. Empty with `error` set when it cannot be read.
std::optional<FileIdentity> read_target_identity(const std::filesystem::path& path, std::error_code& error);

// Removes one name of a file, or a link itself (never what it points to); an emptied folder
// goes with std::filesystem::remove. On Windows a read-only file loses its name although it is
// read-only, and without the attribute of its other names changing. Returns the system's error
// on failure.
[[nodiscard]] std::error_code remove_name(const std::filesystem::path& path);

}  // namespace deckhort::platform
