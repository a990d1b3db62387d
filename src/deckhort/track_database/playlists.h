#pragma once

// Moving the paths in VirtualDJ's playlists (.m3u, .m3u8) with the same rules as its track
// database. Comment lines ("#EXTVDJ:..."), line ends, byte-order mark and encoding stay as they
// are; only path lines a rule matches change.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "deckhort/copy/copy_options.h"
#include "deckhort/track_database/remap_rules.h"

namespace deckhort {

struct PlaylistRemap {
  std::string bytes;
  std::int64_t changed = 0;
  // Lines whose new path the file's encoding cannot hold (a Windows-1252 file and a new prefix
  // with other characters): they keep their old path.
  std::int64_t not_encodable = 0;
};

// A playlist is UTF-8 when it has a byte-order mark, is named .m3u8, or its bytes are valid
// UTF-8; else it is read and written as Windows-1252.
PlaylistRemap remap_playlist(std::string_view bytes, bool named_m3u8, const PathRemapper& remapper);

// A folder that could not be listed ("LIST_FAIL") or a playlist that could not be read
// ("READ_FAIL") or written ("WRITE_FAIL"): the others are still handled.
struct PlaylistFailure {
  std::string code;
  std::filesystem::path path;
  std::string reason;  // German
};

struct PlaylistsReport {
  std::int64_t files = 0;          // playlists found
  std::int64_t files_changed = 0;  // playlists with at least one changed path
  std::int64_t paths_changed = 0;
  std::int64_t not_encodable = 0;
  std::int64_t read_only = 0;                       // playlists left alone because their write permission is taken away
  std::vector<std::filesystem::path> old_versions;  // the copies of the changed playlists' old bytes
  std::vector<PlaylistFailure> failures;
};

// Every .m3u and .m3u8 below each folder (sub-folders included, links to folders and the folders
// of earlier runs' old versions not followed, in path order). A changed file is written
// atomically after its old bytes are kept in this run's folder of old versions inside the
// folder it was found in (see OldVersionsFolder; nothing earlier is overwritten); a read-only
// one is left alone and logged; with dry_run nothing is written. A missing folder has no
// playlists. A folder that cannot be listed and a playlist that cannot be read or written are
// logged ("SKIP[LIST_FAIL] …") and reported in `failures`; the other playlists are still handled.
PlaylistsReport remap_playlists(const std::vector<std::filesystem::path>& folders, const std::vector<RemapRule>& rules,
                                bool dry_run, const LogLineFn& log_line = {});

}  // namespace deckhort
