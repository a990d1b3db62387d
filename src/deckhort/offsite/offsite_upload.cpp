// Uploading one complete backup folder as one snapshot.

#include "deckhort/backups/backup_metadata.h"
#include "deckhort/base/error.h"
#include "deckhort/base/size_text.h"
#include "deckhort/base/text.h"
#include "deckhort/offsite/offsite.h"
#include "deckhort/offsite/snapshot_json.h"

namespace deckhort::offsite {

namespace fs = std::filesystem;

namespace {

// "2026-12-15_07-05-33" of "2026-12-15_07-05-33_DJ-LAPTOP".
std::string stamp_of(const std::string& name, const std::string& host) {
  const std::string suffix = "_" + host;
  if (!host.empty() && name.size() > suffix.size() && name.ends_with(suffix)) {
    return name.substr(0, name.size() - suffix.size());
  }
  return name.substr(0, std::min<std::size_t>(name.size(), 19));
}

// restic splits tags at commas; a tag that would hold one is left out.
void add_tag(std::vector<std::string>& arguments, const std::string& tag) {
  if (tag.find(',') != std::string::npos || tag.empty()) return;
  arguments.insert(arguments.end(), {"--tag", tag});
}

// The newest earlier snapshot of the host: restic then reads only the files whose size or
// modification time changed. Backup folders are fresh copies, so their inodes and change
// times always differ and are left out of that comparison.
std::optional<std::string> parent_snapshot(const Repository& repository, const std::string& host,
                                           const OffsiteOptions& options) {
  const ResticRun run = run_restic(repository, {"snapshots", "--tag", std::string(DECKHORT_TAG), "--host", host}, {},
                                   {}, options.stop_requested);
  if (!run.ok() || run.json_lines.empty()) return std::nullopt;
  const std::vector<OffsiteSnapshot> snapshots = deckhort_snapshots(run.json_lines.front());
  if (snapshots.empty()) return std::nullopt;
  return snapshots.front().id;
}

UploadProgress progress_of(const nlohmann::json& line) {
  UploadProgress progress;
  progress.fraction = line.value("percent_done", 0.0);
  progress.bytes_done = line.value("bytes_done", std::int64_t{0});
  progress.bytes_total = line.value("total_bytes", std::int64_t{0});
  if (line.contains("seconds_remaining")) progress.seconds_remaining = line.value("seconds_remaining", std::int64_t{0});
  return progress;
}

std::optional<std::string> refusal(const BackupFolderInfo& info) {
  const std::string shown = path_text(info.folder);
  if (info.state != MetadataState::valid || !info.metadata) {
    return "Nicht ausgelagert: " + shown + " hat keine lesbaren Backup-Metadaten (" +
           std::string(BACKUP_METADATA_FILE) + ").";
  }
  if (info.running) return "Nicht ausgelagert: das Backup " + shown + " läuft noch.";
  if (!info.metadata->complete) return "Nicht ausgelagert: das Backup " + shown + " ist unvollständig.";
  return std::nullopt;
}

}  // namespace

UploadResult upload_backup(const Repository& repository, const fs::path& backup_dir, const OffsiteOptions& options) {
  UploadResult upload;
  std::error_code error;
  if (!fs::is_directory(backup_dir, error)) {
    upload.result = Result::failure("Backup-Ordner nicht gefunden: " + path_text(backup_dir));
    return upload;
  }
  const fs::path folder = fs::absolute(backup_dir).lexically_normal();
  BackupFolderInfo info = read_backup_folder(folder);
  if (const auto refused = refusal(info)) {
    upload.result = Result::failure(*refused);
    return upload;
  }
  BackupMetadata record = *info.metadata;
  std::vector<std::string> arguments{"backup", "--ignore-inode", "--ignore-ctime"};
  if (!record.host.empty()) arguments.insert(arguments.end(), {"--host", record.host});
  add_tag(arguments, std::string(DECKHORT_TAG));
  add_tag(arguments, "stamp:" + stamp_of(info.name, record.host));
  add_tag(arguments, "host:" + record.host);
  add_tag(arguments, "kind:" + std::string(backup_kind_name(record.kind)));
  add_tag(arguments, "bytes:" + std::to_string(record.bytes));
  if (const auto parent = parent_snapshot(repository, record.host, options)) {
    arguments.insert(arguments.end(), {"--parent", *parent});
  }
  // The folder's contents go to the snapshot's top, so every snapshot has the same inner
  // paths whatever the folder's name, and a restore makes the folder anew.
  arguments.push_back(".");
  if (options.log_line)
    options.log_line("Lagere aus: " + path_text(folder) + " → " + displayable(shown_location(repository.location)));
  const ResticRun run = run_restic(
      repository, arguments, folder,
      [&](const nlohmann::json& line) {
        if (options.progress && line.value("message_type", "") == "status") {
          options.progress(progress_of(line));
        }
      },
      options.stop_requested);
  if (!run.ok()) {
    upload.result = Result::failure(problem_message(repository, run));
    if (run.problem == ResticProblem::stopped) upload.result.details.stopped = true;
    return upload;
  }
  for (const nlohmann::json& line : run.json_lines) {
    if (!line.is_object() || line.value("message_type", "") != "summary") continue;
    upload.snapshot_id = line.value("snapshot_id", "");
    upload.bytes_added = line.value("data_added", std::int64_t{0});
  }
  if (upload.snapshot_id.empty()) {
    upload.result = Result::failure("restic hat keinen Snapshot gemeldet: " + path_text(folder));
    return upload;
  }
  record.offsite_snapshot = upload.snapshot_id;
  try {
    write_backup_metadata(folder, record);
  } catch (const Error& failure) {
    upload.result = Result::failure("Ausgelagert als Snapshot " + upload.snapshot_id +
                                    ", aber die Backup-Metadaten konnten es nicht vermerken: " + failure.what());
    return upload;
  }
  upload.result = Result{true,
                         "Ausgelagert: " + info.name + " als Snapshot " + upload.snapshot_id + " (" +
                             format_bytes(upload.bytes_added) + " neu im Repository).",
                         {}};
  upload.result.details.backup_dir = path_text(folder);
  return upload;
}

}  // namespace deckhort::offsite
