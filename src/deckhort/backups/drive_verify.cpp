/*
 * Extends a backup's verification to the drive copies under drives/. verify_drive_copies walks the
 * record's drive entries and reports an entry whose copy folder is absent as missing_in_backup.
 * Without a source, check_hashes compares each file with the hashes stored in the entry: it
 * reports files with no stored hash, with differing content or that cannot be read, and stored
 * hashes whose file is gone. With a source, check_against_drive runs verify_backup against the
 * matching attached drive and adds the drive's prefix to each path. All findings go into the
 * caller's VerifyResult, and a stop request ends the walk early.
 */
#include "deckhort/backups/drive_verify.h"

#include <set>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "deckhort/backups/content_hash.h"
#include "deckhort/backups/music_drives.h"
#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/copy/tree_listing.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// Builds the "drives/{folder}/VirtualDJ/" prefix placed before each reported path, using '/' on
// every platform.
std::string prefix_of(const DriveCopyRecord& drive) {
  return std::string(BACKUP_DRIVES_FOLDER) + "/" + displayable(drive.folder) + "/VirtualDJ/";
}

void check_hashes(const fs::path& tree, const DriveCopyRecord& drive, VerifyResult& result,
                  const VerifyOptions& options) {
  // If a key occurs twice in the record, the map keeps only the first occurrence.
  std::unordered_map<std::string, std::string> stored(drive.hashes.begin(), drive.hashes.end());
  // Holds the stored keys that matched a file, so the pass at the end can report stored hashes
  // with no file behind them.
  std::set<std::string> seen;
  const FileList files = list_tree_files(tree);
  for (std::size_t i = 0; i < files.size(); ++i) {
    // The stop flag is tested before each file. A stop leaves `checked` counting only the files
    // examined and skips the pass for missing files.
    if (options.stop_requested != nullptr && options.stop_requested->load()) {
      result.stopped = true;
      return;
    }
    ++result.checked;
    const fs::path relative{platform::NativeString(files.relative(i))};
    // A stored hash is found only when hash_key turns the path into the same key form the entry
    // stores.
    const std::string key = hash_key(relative);
    const std::string shown = prefix_of(drive) + hash_key_display(key, HashKeyForm::escaped);
    const auto found = stored.find(key);
    std::optional<VerifyDifference> difference;
    if (found == stored.end()) {
      difference = VerifyDifference{shown, VerifyProblem::no_stored_hash, {}};
    } else {
      seen.insert(key);
      try {
        if (hash_file(tree / relative) != found->second) {
          difference = VerifyDifference{shown, VerifyProblem::content_differs, {}};
        }
      } catch (const Error& e) {
        difference = VerifyDifference{shown, VerifyProblem::unreadable, e.what()};
      }
    }
    if (difference) {
      result.differences.push_back(std::move(*difference));
    } else {
      ++result.matching;
    }
  }
  // Every stored key never matched by a file becomes a missing_in_backup difference.
  for (const auto& [key, digest] : drive.hashes) {
    if (!seen.contains(key)) {
      result.differences.push_back(
          {prefix_of(drive) + hash_key_display(key, HashKeyForm::escaped), VerifyProblem::missing_in_backup, {}});
    }
  }
}

void check_against_drive(const fs::path& tree, const DriveCopyRecord& drive, const MusicDriveScan& scan,
                         VerifyResult& result, const VerifyOptions& options) {
  for (const MusicDrive& attached : scan.drives) {
    // The first attached drive that matches is compared, then the function returns, so a second
    // matching drive is never checked.
    if (!same_drive(attached.drive.label, attached.drive.id, drive.label, drive.id)) continue;
    // The fresh options pass on only the stop flag; the outer options' other settings,
    // options.drives included, do not reach the inner verify.
    VerifyOptions inner;
    inner.stop_requested = options.stop_requested;
    const VerifyResult compared = verify_backup(tree, attached.vdj_folder(), inner);
    result.checked += compared.checked;
    result.matching += compared.matching;
    result.stopped = result.stopped || compared.stopped;
    // Each difference is taken by value so that its path can be given the drive's prefix before it
    // is moved in.
    for (VerifyDifference difference : compared.differences) {
      difference.path = prefix_of(drive) + difference.path;
      result.differences.push_back(std::move(difference));
    }
    return;
  }
  result.message +=
      "\nLaufwerk " + drive_display_name(drive.label, drive.where()) + " nicht angeschlossen: nicht geprüft.";
}

}  // namespace

void verify_drive_copies(const fs::path& backup_dir, const BackupMetadata& record, bool with_source,
                         VerifyResult& result, const VerifyOptions& options) {
  if (record.drives.empty() || result.stopped) return;
  std::optional<MusicDriveScan> scan;
  // The drives are scanned once per call, and only when comparing against a source with a drive
  // choice given. With a source but no choice, `scan` stays empty and the copies are only checked
  // for existence.
  if (with_source && options.drives) scan = find_music_drives(*options.drives);
  for (const DriveCopyRecord& drive : record.drives) {
    const fs::path tree = backup_dir / BACKUP_DRIVES_FOLDER / path_from_utf8(drive.folder) / "VirtualDJ";
    std::error_code ec;
    // An entry without a folder name is reported missing without looking on disk. The is_directory
    // error code is ignored, so a folder that cannot be queried also counts as missing.
    if (drive.folder.empty() || !fs::is_directory(tree, ec)) {
      result.differences.push_back({prefix_of(drive), VerifyProblem::missing_in_backup, {}});
      continue;
    }
    if (!with_source) {
      check_hashes(tree, drive, result, options);
    } else if (scan) {
      check_against_drive(tree, drive, *scan, result, options);
    }
    // A stop raised while checking one drive ends the walk before the next drive.
    if (result.stopped) return;
  }
}

}  // namespace deckhort
