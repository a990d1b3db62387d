/*
 * Moves each music drive's database copy from a backup onto the drive where that drive is attached
 * now. drive_database_offers reads the backup record and pairs each drive copy with the attached
 * drive found by label and id. It also lists the copy's song prefixes and, when the root has
 * changed, offers a rule from the old root to the new one. move_drive_databases takes these offers
 * and, for each drive, uses the caller's rules for its folder, or else the offered rule, and
 * passes the drive to move_track_database. It returns one DriveMoved per drive, and an unattached
 * drive or a refused move is also listed in not_reached or failed.
 */
#include "deckhort/backups/drive_move.h"

#include <system_error>

#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/track_database/database_move.h"
#include "deckhort/track_database/track_database.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// Searches by folder, and the first entry with a matching folder wins, so a later duplicate is
// ignored. The pointer points into `move.rules` and stays valid while `move` lives. Null means the
// caller gave no rules for that folder.
const std::vector<RemapRule>* rules_for(const DriveDatabaseMove& move, const std::string& folder) {
  for (const DriveDatabaseRules& given : move.rules) {
    if (given.folder == folder) return &given.rules;
  }
  return nullptr;
}

// Sends a line only when a sink was given, so callers may pass an empty LogLineFn.
void log(const LogLineFn& log_line, const std::string& text) {
  if (log_line) log_line(text);
}

}  // namespace

// Makes a root end in a separator so it can serve as a rule prefix. "E:" becomes "E:\",
// "/Volumes/MUSIK" gets "/", and a mount containing any backslash gets "\". An empty string, or
// one already ending in a separator, comes back unchanged.
std::string drive_root_prefix(const std::string& letter_or_mount) {
  if (letter_or_mount.size() == 2 && letter_or_mount[1] == ':') return letter_or_mount + "\\";
  if (!letter_or_mount.empty() && letter_or_mount.back() != '/' && letter_or_mount.back() != '\\') {
    return letter_or_mount + (letter_or_mount.find('\\') != std::string::npos ? "\\" : "/");
  }
  return letter_or_mount;
}

std::optional<RemapRule> drive_root_rule(const DriveCopyRecord& drive, const std::string& new_root) {
  const std::string typed = trim(new_root);
  if (typed.empty() || drive.where().empty()) return std::nullopt;
  const std::string before = drive_root_prefix(drive.where());
  // Both roots are compared in normalised form, so "E:" and "E:\" count as the same root and give
  // no rule. The replacement is the trimmed text exactly as typed.
  if (drive_root_prefix(typed) == before) return std::nullopt;
  return RemapRule{before, typed};
}

std::vector<DriveDatabaseOffer> drive_database_offers(const fs::path& backup_dir, const MusicDriveScan& attached) {
  std::vector<DriveDatabaseOffer> offers;
  const BackupFolderInfo info = read_backup_folder(backup_dir);
  if (!info.metadata) return offers;
  for (const DriveCopyRecord& drive : info.metadata->drives) {
    DriveDatabaseOffer offer;
    offer.drive = drive;
    // The copy is read from drives/{folder}/VirtualDJ/database.xml inside the backup, the same
    // folder restore_music_drives copies from.
    offer.database = backup_dir / BACKUP_DRIVES_FOLDER / path_from_utf8(drive.folder) / "VirtualDJ" / "database.xml";
    if (const MusicDrive* now = find_attached_drive(attached, drive.label, drive.id)) offer.attached = *now;
    try {
      offer.prefixes = list_prefixes(read_track_database(offer.database));
    } catch (const std::exception&) {
      // A copy that cannot be read shows no prefixes; its move then says why.
    }
    // A rule is offered only when the drive is attached and its record names a root. Roots that
    // normalise to the same prefix leave `offered` empty.
    if (offer.attached && !drive.where().empty()) {
      const std::string before = drive_root_prefix(drive.where());
      const std::string now = drive_root_prefix(offer.attached->where());
      if (before != now) offer.offered = RemapRule{before, now};
    }
    offers.push_back(std::move(offer));
  }
  return offers;
}

DriveMoveOutcome move_drive_databases(const fs::path& backup_dir, const DriveDatabaseMove& move,
                                      const LogLineFn& log_line) {
  DriveMoveOutcome outcome;
  // The drives are scanned again on each call, so the offers show what is attached at the moment
  // of the move.
  for (const DriveDatabaseOffer& offer : drive_database_offers(backup_dir, move.drives.scan())) {
    DriveMoved& moved = outcome.drives.emplace_back();
    moved.drive = offer.drive;
    // A drive without a label is named by its recorded letter or mount.
    const std::string label = offer.drive.label.empty() ? offer.drive.where() : offer.drive.label;
    if (!offer.attached) {
      moved.message = "Laufwerk " + label + " nicht erreichbar: seine Datenbank wurde nicht übertragen.";
      outcome.not_reached.push_back(label);
      log(log_line, moved.message);
      continue;
    }
    moved.now = offer.attached->where();
    TrackMoveRequest request;
    request.source = offer.database;
    request.target = offer.attached->vdj_folder() / "database.xml";
    // The drive's database travelled with the drive and names its songs under the old root.
    request.remap_target = true;
    // Rules the caller gave for this folder replace the offered rule completely. An empty list
    // given for the folder therefore leaves every path as it is.
    if (const std::vector<RemapRule>* given = rules_for(move, offer.drive.folder)) {
      request.options.rules = *given;
    } else if (offer.offered) {
      request.options.rules = {*offer.offered};
    }
    moved.rules = request.options.rules;
    request.options.backup_wins = move.backup_wins;
    request.options.check_exists = move.check_exists;
    request.dry_run = move.dry_run;
    request.log_line = log_line;
    const std::string name = drive_display_name(offer.drive.label, moved.now);
    std::string failure;
    try {
      // A refusal arrives either as a result that is not ok or as a thrown Error, and both reach
      // the same failed entry below. Success skips that entry through `continue`.
      TrackMoveOutcome done = move_track_database(request);
      if (done.result.ok) {
        moved.state = DriveMoveState::moved;
        moved.message = "Laufwerk " + name + ": " + done.result.message;
        moved.report = std::move(done.report);
        log(log_line, moved.message);
        continue;
      }
      failure = done.result.message;
    } catch (const Error& e) {
      failure = e.what();
    }
    moved.state = DriveMoveState::failed;
    moved.message = "Laufwerk " + name + ": " + failure;
    outcome.failed.push_back(moved.message);
    log(log_line, moved.message);
  }
  return outcome;
}

}  // namespace deckhort
