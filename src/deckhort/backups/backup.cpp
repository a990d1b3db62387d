#include "deckhort/backups/backup.h"

#include <optional>
#include <system_error>

#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/backup_source.h"
#include "deckhort/backups/linked_backup_run.h"
#include "deckhort/backups/new_backup_folder.h"
#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/base/time.h"
#include "deckhort/base/version.h"
#include "deckhort/copy/copy_engine_detail.h"
#include "deckhort/copy/copy_options.h"
#include "deckhort/copy/ordered_work_queue.h"
#include "deckhort/platform/abrupt_end.h"
#include "deckhort/platform/durable.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/paths.h"
#include "deckhort/platform/system.h"
#include "deckhort/platform/written_items_flush.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

fs::path record_file(const fs::path& backup_dir) { return backup_dir / path_from_utf8(BACKUP_METADATA_FILE); }

// Writes the record; the German reason when it cannot be written (a full drive), else empty.
std::string record_failure(const fs::path& backup_dir, const BackupMetadata& record) {
  try {
    write_backup_metadata(backup_dir, record);
  } catch (const Error& e) {
    return "Backup-Protokoll kann nicht geschrieben werden: " + std::string(e.what());
  }
  return {};
}

// The backups root relative to the source when it lies inside it (a tool unpacked inside the
// VirtualDJ folder), else empty. Links are resolved, so a root reached another way is found too.
platform::NativeString backups_root_inside(const fs::path& src, const fs::path& backups_root) {
  std::error_code ec;
  const fs::path source = fs::weakly_canonical(src, ec);
  if (ec) return {};
  const fs::path root = fs::weakly_canonical(backups_root, ec);
  if (ec) return {};
  const fs::path relative = root.lexically_relative(source);
  if (relative.empty() || relative == "." || *relative.begin() == "..") return {};
  return relative.native();
}

// Where the file system cannot be flushed at once, each file is flushed while the copy still
// holds it open; otherwise nothing is flushed file by file.
platform::FlushWhen backup_flush() {
  return platform::can_flush_file_system() ? platform::FlushWhen::never : platform::FlushWhen::always;
}

// Gets what the backup wrote onto the disk before its record may call it complete (see
// platform/written_items_flush.h). The German reason when that fails, else empty.
std::string flush_failure(const fs::path& backup_dir, const platform::WrittenItems& written) {
  const std::error_code error = written.flush();
  if (!error) return {};
  return "Backup konnte nicht vollständig auf den Datenträger geschrieben werden: " + path_text(backup_dir) + " (" +
         platform::failure_reason_text(error) + ")";
}

BackupMetadata started_record(BackupKind kind, const fs::path& src, const std::string& host,
                              std::chrono::system_clock::time_point started) {
  BackupMetadata record;
  record.kind = kind;
  record_source(record, src);
  record.host = host;
  record.started = metadata_timestamp(started);
  record.version = VERSION;
  return record;
}

// The record of a finished run: complete only when every listed file was copied.
void finish_record(BackupMetadata& record, const CopyStats& stats) {
  record.finished = metadata_timestamp(std::chrono::system_clock::now());
  record.files_total = stats.total;
  record.files_copied = stats.copied;
  record.files_skipped = stats.skipped;
  record.bytes = stats.bytes;
  record.linked = stats.linked;
  record.bytes_copied = stats.bytes_copied;
  record.stopped = stats.stopped;
  record.complete = !stats.stopped && stats.skipped == 0;
}

// The record a process ending at once leaves: stopped, its figures unknown.
BackupMetadata stopped_at_once(BackupMetadata record) {
  record.stopped = true;
  return record;
}

// A run that copied but could not be made durable or recorded as ended: it is not a whole backup.
Result not_finished(std::string failure, const fs::path& backup_dir, CopyStats stats) {
  Result result = Result::failure(std::move(failure));
  result.details.backup_dir = path_text(backup_dir);
  result.details.stopped = stats.stopped;
  result.details.stats = std::move(stats);
  return result;
}

std::string completed_message(const CopyStats& stats) {
  const std::string linked = stats.linked > 0 ? "\nVerlinkt: " + std::to_string(stats.linked) : "";
  return "Backup abgeschlossen: " + std::to_string(stats.copied) + "/" + std::to_string(stats.total) + " Dateien" +
         linked + "\nÜbersprungen: " + std::to_string(stats.skipped) + "\nDetails: " + render_reasons(stats);
}

}  // namespace

std::string backup_folder_name(std::chrono::system_clock::time_point when, const std::string& host) {
  return format_local_time(when, "%y-%m-%d_%H-%M-%S") + "_" + host;
}

Result make_full_backup(const fs::path& src, const fs::path& backups_root, const CopyOptions& options, BackupKind kind,
                        const BackupLinking& linking) {
  if (linking.mode == BackupLinking::Mode::link_dest && !backup_tree_at(linking.link_dest)) {
    return Result::failure("Vergleichs-Backup fehlt: " + path_text(linking.link_dest));
  }
  const auto started = std::chrono::system_clock::now();
  const std::string host = platform::host_name();
  BackupMetadata record = started_record(kind, src, host, started);
  std::optional<NewBackupFolder> made;
  try {
    made.emplace(NewBackupFolder::create(backups_root, backup_folder_name(started, host), record));
  } catch (const Error& failure) {
    // A backups root that cannot be made or written into is an expected failure.
    return Result::failure(failure.what());
  }
  const NewBackupFolder& folder = *made;
  if (folder.lock_error()) {
    write_log(options, "Hinweis: Der Backup-Ordner lässt sich nicht sperren (" + folder.lock_error().message() +
                           "); Aufräumen erkennt nur am Datum, dass dieses Backup noch läuft.");
  }
  const fs::path& backup_dir = folder.path();
  const fs::path destination = backup_dir / "VirtualDJ";
  // A second Ctrl+C ends the process in the middle of the run: the record then says so.
  const platform::WrittenOnAbruptEnd record_on_abrupt_end(record_file(backup_dir),
                                                          backup_metadata_json(stopped_at_once(record)));
  const LinkChoice link_choice = choose_previous_backup(src, backups_root, backup_dir, linking);
  if (!link_choice.note.empty()) write_log(options, link_choice.note);
  CopyRunSettings settings;
  settings.flush = backup_flush();
  settings.destination_is_new = true;
  settings.copy_workers = options.copy_workers.value_or(OrderedWorkQueue::workers_for_copying());
  settings.run_job = LinkedBackupRun::job_runner(linking.verify);
  settings.left_out = backups_root_inside(src, backups_root);
  if (!settings.left_out.empty()) {
    write_log(options,
              "Der Backup-Ordner liegt im gesicherten Ordner und wird nicht mitgesichert: " + path_text(backups_root));
  }
  platform::WrittenItems written(destination, {backup_dir, backup_dir.parent_path()});
  LinkedBackupRun run(link_choice.previous, destination, linking.verify, options, settings, written);
  CopyStats stats = copy_listed_files(src, destination, options, settings,
                                      [&](const ListedFile& file, CopyStats& run_stats, ParentFolderCache& cache) {
                                        return run.handle(file, run_stats, cache);
                                      });
  if (std::string failure = flush_failure(backup_dir, written); !failure.empty()) {
    return not_finished(std::move(failure), backup_dir, std::move(stats));
  }
  finish_record(record, stats);
  // Hashes stand for the whole backup only when every file was copied and checked.
  if (record.complete) run.store_hashes(record);
  if (std::string failure = record_failure(backup_dir, record); !failure.empty()) {
    return not_finished(std::move(failure), backup_dir, std::move(stats));
  }
  Result result;
  result.message = stats.stopped ? stopped_message(stats) : completed_message(stats);
  result.details.backup_dir = path_text(backup_dir);
  result.details.stopped = stats.stopped;
  result.details.stats = std::move(stats);
  return result;
}

}  // namespace deckhort
