/*
 * Backs up the VirtualDJ folder of each attached music drive into the new backup's drives folder
 * and carries over earlier copies of drives that are not attached. back_up_music_drives scans,
 * gathers the drive records of the linked backup and the earlier drive copies of the same source
 * once, then hands each drive to one DriveBackupRun. Every copy, attached or carried, goes through
 * copy_into: a LinkedBackupRun over copy_listed_files, whose figures join the caller's stats and
 * whose record, folder and flush result join the outcome. The run shares one set of folder names
 * so two drives never get the same folder.
 */
#include "deckhort/backups/drive_backup.h"

#include <set>
#include <system_error>
#include <utility>

#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/backup_source.h"
#include "deckhort/backups/linked_backup_run.h"
#include "deckhort/base/text.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// The backups root relative to a drive's VirtualDJ folder when it lies inside it, else empty.
platform::NativeString backups_root_inside(const fs::path& vdj_folder, const fs::path& backups_root) {
  // weakly_canonical resolves links on both sides, so two spellings of one folder compare equal.
  if (backups_root.empty()) return {};
  std::error_code ec;
  const fs::path folder = fs::weakly_canonical(vdj_folder, ec);
  if (ec) return {};
  const fs::path root = fs::weakly_canonical(backups_root, ec);
  if (ec) return {};
  const fs::path relative = root.lexically_relative(folder);
  // An empty result means different roots, "." means the root is the VirtualDJ folder itself, and
  // a leading ".." means it lies outside: none of them gives a part to leave out. With VirtualDJ
  // folder /Volumes/USB/VirtualDJ and root /Volumes/USB/VirtualDJ/Backups the result is "Backups".
  if (relative.empty() || relative == "." || *relative.begin() == "..") return {};
  return relative.native();
}

// A drive's newest copy among the earlier complete backups of the same folder.
struct EarlierCopy {
  BackupTree backup;
  DriveCopyRecord drive;
};

// When the backup's run began, as its record says.
std::optional<std::int64_t> started_of(const fs::path& backup_dir) {
  const std::optional<BackupTree> tree = backup_tree_at(backup_dir);
  return tree ? tree->started : std::nullopt;
}

// Only one copy per drive is kept, the first seen, so which backup supplies it follows the order
// list_backup_folders returns.
std::vector<EarlierCopy> earlier_drive_copies(const DriveBackupPlan& plan) {
  std::vector<EarlierCopy> copies;
  const SourceIdentity wanted = folder_identity(plan.source);
  const std::string made_now = comparable_folder_path(plan.backup_dir);
  for (const BackupFolderInfo& info : list_backup_folders(plan.backups_root)) {
    // Incomplete, still running and unrecorded backups are never linked to or carried over.
    if (!info.complete() || info.running || !info.metadata) continue;
    // The backup being made now and backups of any other source folder are skipped.
    if (comparable_folder_path(info.folder) == made_now || !record_names_folder(*info.metadata, wanted)) continue;
    for (const DriveCopyRecord& drive : info.metadata->drives) {
      bool known = false;
      for (const EarlierCopy& copy : copies)
        known = known || same_drive(copy.drive.label, copy.drive.id, drive.label, drive.id);
      if (!known)
        copies.push_back(
            EarlierCopy{BackupTree{info.folder, info.folder / "VirtualDJ", started_of(info.folder)}, drive});
    }
  }
  return copies;
}

// Empty when there is nothing to link to or its record cannot be read.
std::vector<DriveCopyRecord> drives_of(const std::optional<BackupTree>& backup) {
  if (!backup) return {};
  const BackupFolderInfo info = read_backup_folder(backup->backup_dir);
  return info.metadata ? info.metadata->drives : std::vector<DriveCopyRecord>{};
}

const DriveCopyRecord* find_drive(const std::vector<DriveCopyRecord>& drives, const std::string& label,
                                  const std::string& id) {
  for (const DriveCopyRecord& drive : drives) {
    if (same_drive(drive.label, drive.id, label, id)) return &drive;
  }
  return nullptr;
}

// The copy of a drive in an earlier backup as a previous backup to link to.
std::optional<PreviousBackup> drive_copy_in(const BackupTree& backup, const DriveCopyRecord& drive) {
  const fs::path folder = backup.backup_dir / BACKUP_DRIVES_FOLDER / path_from_utf8(drive.folder);
  std::error_code ec;
  // A record with no folder name, or whose copy lacks its VirtualDJ folder, gives nothing to link
  // to; the drive is then copied in full or, when carried over, reported as not taken over.
  if (drive.folder.empty() || !fs::is_directory(folder / "VirtualDJ", ec)) return std::nullopt;
  // The drive's copy was made in the run that made `backup`: its start tells a time that a
  // drive keeping whole seconds gives from one that may have changed right after.
  return PreviousBackup{folder, folder / "VirtualDJ", backup.started};
}

class DriveBackupRun {
 public:
  DriveBackupRun(const DriveBackupPlan& plan, const CopyOptions& options, const CopyRunSettings& home_settings,
                 CopyStats& stats)
      : plan_(plan), options_(options), home_settings_(home_settings), stats_(stats) {}

  void copy_attached(const MusicDrive& drive, const std::vector<DriveCopyRecord>& linked_drives,
                     const std::vector<EarlierCopy>& earlier) {
    DriveCopyRecord record;
    record.id = drive.drive.id;
    record.label = drive.drive.label;
    (drive.drive.letter.empty() ? record.mount : record.letter) = drive.where();
    record.folder = unique_folder(drive_folder_name(drive.drive));
    const std::string name = drive_display_name(record.label, record.where());
    write_log(options_, "Sichere Musik-Laufwerk " + name + ": " + path_text(drive.vdj_folder()));
    std::optional<PreviousBackup> previous;
    // Only with a backup to link to: the same drive's copy in it becomes the previous copy, found
    // by label and id through same_drive.
    if (plan_.link_to) {
      if (const DriveCopyRecord* before = find_drive(linked_drives, record.label, record.id)) {
        previous = drive_copy_in(*plan_.link_to, *before);
      }
    }
    // The backup linked to was made without the drives: the drive's newest earlier copy stands in.
    for (const EarlierCopy& copy : earlier) {
      // Without link_to no earlier copy is used either, so every file of the drive is copied.
      if (plan_.link_to && !previous && same_drive(copy.drive.label, copy.drive.id, record.label, record.id)) {
        previous = drive_copy_in(copy.backup, copy.drive);
      }
    }
    CopyRunSettings settings = home_settings_;
    // Keeps the backups folder out of a copy of the drive that holds it, so a backup does not copy
    // earlier backups.
    settings.left_out = backups_root_inside(drive.vdj_folder(), plan_.backups_root);
    copy_into(record, drive.vdj_folder(), previous, settings);
    outcome_.lines.push_back("Musik-Laufwerk " + name + ": " + std::to_string(record.songs) + " Songs gesichert.");
  }

  void carry_over(const BackupTree& previous, const DriveCopyRecord& before) {
    // A copy carried from a carried copy keeps the first backup's name, so the message names where
    // the data were last read from the drive itself.
    const std::string from =
        before.carried_from.empty() ? path_text(previous.backup_dir.filename()) : before.carried_from;
    const std::string name = drive_display_name(before.label, before.where());
    const std::optional<PreviousBackup> copy = drive_copy_in(previous, before);
    if (!copy) {
      const std::string line = "Laufwerk " + name + " nicht angeschlossen, seine Datenbank fehlt im Backup " +
                               path_text(previous.backup_dir.filename()) + ": nicht übernommen.";
      write_log(options_, line);
      outcome_.lines.push_back(line);
      return;
    }
    DriveCopyRecord record = before;
    record.folder = unique_folder(before.folder);
    record.carried_from = from;
    record.hashes.clear();
    // Linked to itself: every file is unchanged, so each becomes a hard link where the drive
    // allows it and a copy where not.
    copy_into(record, copy->tree, copy, home_settings_);
    const std::string line = "Laufwerk " + name + " nicht angeschlossen: Datenbank aus dem Backup vom " +
                             backup_date_text(from) + " übernommen.";
    write_log(options_, line);
    outcome_.lines.push_back(line);
  }

  void note(const std::string& line) {
    write_log(options_, line);
    outcome_.lines.push_back(line);
  }

  bool stopped() const { return stats_.stopped; }
  DriveBackupOutcome take() { return std::move(outcome_); }

 private:
  std::string unique_folder(const std::string& wanted) {
    std::string folder = wanted;
    // Tries the wanted name, then adds _2, _3 and so on: a second "USB" becomes "USB_2".
    for (int n = 2; !folders_.insert(folder).second; ++n) folder = wanted + "_" + std::to_string(n);
    return folder;
  }

  void copy_into(DriveCopyRecord& record, const fs::path& source, const std::optional<PreviousBackup>& previous,
                 const CopyRunSettings& settings) {
    const fs::path destination = plan_.backup_dir / BACKUP_DRIVES_FOLDER / path_from_utf8(record.folder) / "VirtualDJ";
    platform::WrittenItems written(destination, {destination.parent_path(), destination.parent_path().parent_path()});
    LinkedBackupRun run(previous, destination, plan_.verify, options_, settings, written);
    const CopyStats copied =
        copy_listed_files(source, destination, options_, settings,
                          [&](const ListedFile& file, CopyStats& run_stats, ParentFolderCache& cache) {
                            return run.handle(file, run_stats, cache);
                          });
    // The run stores its hashes into a scratch record; only the hashes move into the drive's
    // record.
    BackupMetadata hashes;
    run.store_hashes(hashes);
    record.hashes = std::move(hashes.hashes);
    record.bytes = copied.bytes;
    // The song count comes from the database.xml now in the backup, not from the drive.
    record.songs = count_database_songs(destination / "database.xml");
    add_run_figures(stats_, copied);
    outcome_.records.push_back(record);
    outcome_.copies.push_back(destination);
    // Only the first copy that fails to flush is recorded, with its error.
    if (const std::error_code error = written.flush(); error && !outcome_.not_flushed) {
      outcome_.not_flushed = destination;
      outcome_.flush_error = error;
    }
  }

  const DriveBackupPlan& plan_;
  const CopyOptions& options_;
  const CopyRunSettings& home_settings_;
  CopyStats& stats_;
  std::set<std::string> folders_;
  DriveBackupOutcome outcome_;
};

}  // namespace

void add_run_figures(CopyStats& into, const CopyStats& run) {
  into.total += run.total;
  into.copied += run.copied;
  into.skipped += run.skipped;
  into.failed += run.failed;
  into.bytes += run.bytes;
  into.linked += run.linked;
  into.bytes_copied += run.bytes_copied;
  into.stopped = into.stopped || run.stopped;
  // Each counted reason is added once per count, paired with the run's examples while they last: a
  // reason counted 5 times with 2 examples gives 2 additions with an example and 3 with "".
  for (const auto& [reason, count] : run.reasons) {
    const std::vector<std::string>* examples = run.examples_for(reason);
    for (std::int64_t i = 0; i < count; ++i) {
      const bool with_example = examples != nullptr && static_cast<std::size_t>(i) < examples->size();
      into.add_reason(reason, with_example ? std::string_view((*examples)[static_cast<std::size_t>(i)]) : "");
    }
  }
}

MusicDriveScan MusicDriveChoice::scan() const {
  // A scan already made is reused as it is; without either, no drives are found.
  if (found) return *found;
  // What the drives hold is counted in their copies, not read twice.
  if (source) return find_music_drives(*source, DRIVE_ANSWER_TIMEOUT, false);
  return {};
}

DriveBackupOutcome back_up_music_drives(const MusicDriveChoice& choice, const DriveBackupPlan& plan,
                                        const CopyOptions& options, const CopyRunSettings& home_settings,
                                        CopyStats& stats) {
  DriveBackupRun run(plan, options, home_settings, stats);
  // With no drives wanted or the run stopped already, the outcome stays empty and nothing is
  // carried over.
  if (!choice.wanted() || stats.stopped) return run.take();
  const MusicDriveScan scan = choice.scan();
  for (const std::string& line : scan.not_answering) run.note(line);
  for (const std::string& line : scan.notes) run.note(line);
  // Both are read once, before any copy is made, so the new backup's own drive copies cannot turn
  // up among the earlier ones.
  const std::vector<DriveCopyRecord> linked_drives = drives_of(plan.link_to);
  const std::vector<EarlierCopy> earlier = earlier_drive_copies(plan);
  for (const MusicDrive& drive : scan.drives) {
    if (run.stopped()) return run.take();
    run.copy_attached(drive, linked_drives, earlier);
  }
  // Carries over each earlier drive copy whose drive the scan did not find attached.
  for (const EarlierCopy& copy : earlier) {
    if (run.stopped()) return run.take();
    bool attached = false;
    for (const MusicDrive& drive : scan.drives) {
      attached = attached || same_drive(drive.drive.label, drive.drive.id, copy.drive.label, copy.drive.id);
    }
    if (!attached) run.carry_over(copy.backup, copy.drive);
  }
  return run.take();
}

std::string backup_date_text(const std::string& name) {
  // "%y-%m-%d_%H-%M-%S": digits at every place but 2, 5, 8, 11 and 14.
  if (name.size() < 17) return name;
  // Checks the 17 characters of "yy-mm-dd_HH-MM-SS"; '-' and '_' are accepted at each separator
  // place.
  for (std::size_t i = 0; i < 17; ++i) {
    const bool separator = i == 2 || i == 5 || i == 8 || i == 11 || i == 14;
    if (separator ? (name[i] != '-' && name[i] != '_') : (name[i] < '0' || name[i] > '9')) return name;
  }
  // Day, month and year take places 6, 3 and 0, hour and minute places 9 and 12:
  // "26-12-15_07-05-33_host" gives "15.12.2026 07:05".
  return name.substr(6, 2) + "." + name.substr(3, 2) + ".20" + name.substr(0, 2) + " " + name.substr(9, 2) + ":" +
         name.substr(12, 2);
}

}  // namespace deckhort
