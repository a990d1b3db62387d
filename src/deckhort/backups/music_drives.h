#pragma once

// The music drives: every drive root that holds VirtualDJ's own database of the tracks on that
// drive, `<root>/VirtualDJ/database.xml` (cue points, beat grid, tags of the songs there). Each
// is found behind a seam (DriveRootSource), so tests scan folders of their own and never the
// machine's /media or /mnt, and each drive is probed on a thread of its own: a drive that does
// not answer in time (a sleeping network share) is reported, not waited for.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deckhort/platform/drive_roots.h"

namespace deckhort {

// data/config/music_drives.json: {"roots": ["D:\\Musik", "/srv/musik"]}, drive roots mounted
// where no search looks.
inline constexpr std::string_view MUSIC_DRIVES_CONFIG_FILE = "music_drives.json";

// When set, only the roots it lists (separated by ';' on Windows, ':' elsewhere) are searched
// instead of the system's drives: for scripts that know their drives, and for tests.
inline constexpr std::string_view MUSIC_DRIVE_ROOTS_VARIABLE = "DECKHORT_MUSIC_DRIVE_ROOTS";

// How long one drive may take to answer before it is reported as not answering.
inline constexpr std::chrono::milliseconds DRIVE_ANSWER_TIMEOUT{4000};

// Where to look for music drives and how a root is described.
struct DriveRootSource {
  std::function<std::vector<std::filesystem::path>()> candidates;
  // Label and identity of a root; absent when the drive is not ready. Runs on a probe thread
  // that may outlive the scan (a drive that hangs): it must own what it uses.
  std::function<std::optional<platform::DriveRoot>(const std::filesystem::path&)> describe =
      platform::describe_drive_root;
  // The home folder VirtualDJ uses here: a drive whose VirtualDJ folder is that folder is not a
  // music drive of its own (its database is the home database).
  std::optional<std::filesystem::path> home_vdj_folder;
};

// The system's drives (platform/drive_roots.h), the root of the drive that holds the home
// folder, and the roots listed in `config_file` (music_drives.json; a missing file lists none);
// only the roots of DECKHORT_MUSIC_DRIVE_ROOTS when that is set.
DriveRootSource system_drive_roots(const std::filesystem::path& config_file,
                                   const std::optional<std::filesystem::path>& home_vdj_folder);

// Exactly the roots given, described as the system describes them: the CLI's --drive-root.
DriveRootSource listed_drive_roots(std::vector<std::filesystem::path> roots,
                                   const std::optional<std::filesystem::path>& home_vdj_folder = {});

// The roots music_drives.json lists. Throws deckhort::Error (German, naming the file) for a
// file that is not such a list; a missing file gives none.
std::vector<std::filesystem::path> configured_drive_roots(const std::filesystem::path& config_file);

struct MusicDrive {
  platform::DriveRoot drive;
  std::int64_t songs = 0;  // <Song> entries of its database.xml

  std::filesystem::path vdj_folder() const { return drive.root / "VirtualDJ"; }
  // "E:" on Windows, the mount folder elsewhere: where the drive is now.
  std::string where() const;
};

// "MUSIK (E:)", "MUSIK (/media/dj/MUSIK)", "E:" for a drive without a label.
std::string drive_display_name(const std::string& label, const std::string& where);

// `{label or letter}_{id}`: the drive's folder below a backup's `drives/`, with every character
// a file name cannot hold replaced by '_'.
std::string drive_folder_name(const platform::DriveRoot& drive);

// The same drive as recorded before, whatever its letter or mount folder is now.
bool same_drive(const std::string& label_a, const std::string& id_a, const std::string& label_b,
                const std::string& id_b);

struct MusicDriveScan {
  std::vector<MusicDrive> drives;          // in the order the roots came, each drive once
  std::vector<std::string> not_answering;  // German lines, one per drive that did not answer in time
  std::vector<std::string> notes;          // German lines: a config file that cannot be read
};

// The drive of `attached` that is the one named by label and id (same_drive), or null.
const MusicDrive* find_attached_drive(const MusicDriveScan& attached, const std::string& label, const std::string& id);

// Probes each candidate root: ready, described, and holding VirtualDJ/database.xml. A root
// that takes longer than `timeout` is reported in not_answering; its probe is left to finish
// on its own. Without `count_songs` the databases are not read (songs stay 0): a backup counts
// them in its copies.
MusicDriveScan find_music_drives(const DriveRootSource& source,
                                 std::chrono::milliseconds timeout = DRIVE_ANSWER_TIMEOUT, bool count_songs = true);

// The <Song> entries of a database.xml; 0 for a file that cannot be read.
std::int64_t count_database_songs(const std::filesystem::path& database);

// "Musik-Laufwerke: E:\ MUSIK – 1.204 Songs; F:\ GIGS – 310 Songs" or "Musik-Laufwerke: keine
// gefunden", followed by the lines of the drives that did not answer.
std::string music_drives_summary(const MusicDriveScan& scan);

}  // namespace deckhort
