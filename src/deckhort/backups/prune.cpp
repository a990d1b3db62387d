#include "deckhort/backups/prune.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "deckhort/backups/backup_metadata.h"
#include "deckhort/backups/backup_source.h"
#include "deckhort/backups/previous_backup.h"
#include "deckhort/base/size_text.h"
#include "deckhort/base/text.h"
#include "deckhort/base/time.h"
#include "deckhort/platform/hard_link.h"
#include "deckhort/platform/paths.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

// A backup folder being deleted is renamed to this prefix and its name first.
constexpr std::string_view DELETING_PREFIX = ".deckhort-prune-";
// "yy-mm-dd_HH-MM-SS_": the stamp and the separator before the host.
constexpr std::size_t STAMP_LENGTH = 18;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int two_digits(std::string_view text, std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); }

// The day of the stamp in a `{stamp}_{host}` name, or nothing for any other name.
std::optional<std::int64_t> stamp_day(std::string_view name) {
  constexpr std::string_view PATTERN = "00-00-00_00-00-00_";
  if (name.size() <= STAMP_LENGTH) return std::nullopt;
  for (std::size_t i = 0; i < STAMP_LENGTH; ++i) {
    if (PATTERN[i] == '0' ? !is_digit(name[i]) : name[i] != PATTERN[i]) return std::nullopt;
  }
  const int month = two_digits(name, 3);
  const int day = two_digits(name, 6);
  if (month < 1 || month > 12 || day < 1 || day > 31 || two_digits(name, 9) > 23 || two_digits(name, 12) > 59 ||
      two_digits(name, 15) > 60) {
    return std::nullopt;
  }
  return days_from_civil(2000 + two_digits(name, 0), month, day);
}

// The Monday that starts the day's week (1970-01-01 was a Thursday).
std::int64_t week_of(std::int64_t day) {
  const std::int64_t weekday = ((day + 3) % 7 + 7) % 7;  // Monday 0
  return day - weekday;
}

// Deep backup trees pass the 260-character limit of plain Windows paths.
fs::path long_form(const fs::path& path) {
  if (!is_windows()) return path;
  std::error_code ec;
  const fs::path absolute = fs::absolute(path, ec);
  return ec ? path : path_from_utf8(to_long_path(absolute));
}

bool is_real_folder(const fs::path& path) {
  std::error_code ec;
  const auto identity = platform::read_file_identity(path, ec);
  return identity && identity->is_folder && !identity->is_link;
}

// A backup taking part in the rules.
struct Candidate {
  std::size_t entry;  // index into the plan's entries
  std::int64_t day;
  bool complete;
  // A run that reached its end, perhaps with files it had to skip (a file locked by another
  // program): a backup like the others. Runs that crashed or were stopped are not.
  bool finished;
  bool running;  // its run holds the folder's lock
};

void add_reason(PruneEntry& entry, const std::string& reason) {
  entry.reason += entry.reason.empty() ? reason : ", " + reason;
}

// Applies the rules to one source's backups, newest first.
void apply_rules(const std::vector<Candidate>& group, const PruneRules& rules, std::vector<PruneEntry>& entries) {
  std::set<std::int64_t> days;
  std::set<std::int64_t> weeks;
  int finished_seen = 0;
  bool complete_seen = false;
  for (std::size_t i = 0; i < group.size(); ++i) {
    const Candidate& backup = group[i];
    PruneEntry& entry = entries[backup.entry];
    if (backup.running) {
      entry.reason = "läuft gerade";
      continue;
    }
    if (!backup.finished) {
      entry.remove = i != 0;
      entry.reason = i == 0 ? "unvollständig, aber das neueste (läuft vielleicht noch)" : "unvollständig";
      continue;
    }
    if (backup.complete && !complete_seen) add_reason(entry, "neuestes vollständiges Backup");
    if (!backup.complete && finished_seen == 0) add_reason(entry, "neuestes Backup (mit übersprungenen Dateien)");
    complete_seen = complete_seen || backup.complete;
    if (finished_seen < rules.keep_last) add_reason(entry, "eines der " + std::to_string(rules.keep_last) + " neuesten");
    ++finished_seen;
    if (days.insert(backup.day).second && static_cast<int>(days.size()) <= rules.keep_daily) {
      add_reason(entry, "täglich");
    }
    if (weeks.insert(week_of(backup.day)).second && static_cast<int>(weeks.size()) <= rules.keep_weekly) {
      add_reason(entry, "wöchentlich");
    }
    entry.remove = entry.reason.empty();
    if (entry.remove) entry.reason = "fällt unter keine Aufbewahrungsregel";
  }
}

using EntryVisitor = std::function<void(const fs::path& path, const platform::FileIdentity& identity)>;

// Visits everything below `folder`, never following a link; a folder after its contents.
// Entries whose identity cannot be read are passed over. Returns false on a stop request.
bool walk(const fs::path& folder, const EntryVisitor& visit, const std::atomic<bool>* stop_requested) {
  if (stop_requested != nullptr && stop_requested->load()) return false;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code identity_ec;
    const auto identity = platform::read_file_identity(it->path(), identity_ec);
    if (!identity) continue;
    if (identity->is_folder && !identity->is_link && !walk(it->path(), visit, stop_requested)) return false;
    visit(it->path(), *identity);
  }
  return true;
}

// Sizes of the folders to delete, oldest first, counting each file's bytes as freed where its
// last name goes.
bool measure(std::vector<PruneEntry>& entries, const std::atomic<bool>* stop_requested) {
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::uint64_t> names_seen;
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    if (!it->remove) continue;
    PruneEntry& entry = *it;
    const bool complete = walk(
        long_form(entry.folder),
        [&](const fs::path&, const platform::FileIdentity& identity) {
          if (identity.is_folder || identity.is_link) return;
          entry.bytes += identity.size;
          if (identity.link_count <= 1) {
            entry.bytes_freed += identity.size;
          } else if (++names_seen[{identity.device, identity.index}] == identity.link_count) {
            entry.bytes_freed += identity.size;
          }
        },
        stop_requested);
    if (!complete) return false;
  }
  return true;
}

// The folders of an interrupted deletion, which are always removed.
void add_leftovers(const fs::path& root, std::vector<PruneEntry>& entries) {
  std::error_code ec;
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = path_text(it->path().filename());
    if (!name.starts_with(DELETING_PREFIX) || !is_real_folder(it->path())) continue;
    PruneEntry entry;
    entry.folder = it->path();
    entry.name = name;
    entry.remove = true;
    entry.reason = "Rest eines unterbrochenen Löschens";
    entries.push_back(std::move(entry));
  }
}

// Removes the folder and everything in it, links as links. Returns the first failure's text.
std::string delete_tree(const fs::path& folder) {
  std::string first_error;
  const auto note = [&](const fs::path& path, const std::error_code& error) {
    if (error && first_error.empty()) first_error = path_text(path) + ": " + error.message();
  };
  walk(
      folder,
      [&](const fs::path& path, const platform::FileIdentity& identity) {
        std::error_code error;
        if (identity.is_folder && !identity.is_link) {
          fs::remove(path, error);
        } else {
          error = platform::remove_name(path);
        }
        note(path, error);
      },
      nullptr);
  std::error_code error;
  fs::remove(folder, error);
  note(folder, error);
  return first_error;
}

// True when the folder is still what the plan saw: a real folder whose record says the same.
bool unchanged_since_plan(const PruneEntry& entry) {
  if (!is_real_folder(entry.folder)) return false;
  if (entry.name.starts_with(DELETING_PREFIX)) return true;
  return read_backup_folder(entry.folder).complete() == entry.planned_complete;
}

}  // namespace

std::size_t PrunePlan::remove_count() const {
  return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(), [](const PruneEntry& e) { return e.remove; }));
}

PrunePlan plan_prune(const fs::path& backups_root, const PruneRules& rules, const std::atomic<bool>* stop_requested) {
  PrunePlan plan;
  plan.backups_root = backups_root;
  // Sources in the order their newest backup comes, each with its backups newest first.
  std::vector<std::pair<std::string, std::vector<Candidate>>> groups;
  const std::vector<BackupFolderInfo> backups = list_backup_folders(backups_root);
  const SourceGroups sources(backups);
  for (const BackupFolderInfo& info : backups) {
    PruneEntry entry;
    entry.folder = info.folder;
    entry.name = info.name;
    entry.planned_complete = info.complete();
    const bool marked = info.state == MetadataState::valid;
    if (marked) entry.source = info.metadata->source;
    const std::optional<std::int64_t> day = stamp_day(info.name);
    if (!is_real_folder(info.folder)) {
      entry.reason = "Verknüpfung auf einen anderen Ordner, wird nie gelöscht";
    } else if (!day) {
      entry.reason = "kein Backup-Ordnername, wird nie gelöscht";
    } else if (!marked && !rules.include_unmarked) {
      entry.reason = "ohne Deckhort-Metadaten, wird nur mit --include-unmarked gelöscht";
    } else if (marked && !recorded_identity(*info.metadata) && !rules.include_unmarked) {
      entry.reason = "Quelle ohne vollständigen Pfad (ältere Version), wird nur mit --include-unmarked gelöscht";
    } else {
      // Folders without a readable record form one source of their own; they count as complete.
      const std::string group = marked ? sources.key_of(*info.metadata) : std::string();
      auto found = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == group; });
      if (found == groups.end()) found = groups.insert(groups.end(), {group, {}});
      const bool complete = !marked || info.metadata->complete;
      const bool finished = complete || (!info.metadata->finished.empty() && !info.metadata->stopped);
      found->second.push_back(Candidate{plan.entries.size(), *day, complete, finished, info.running});
    }
    plan.entries.push_back(std::move(entry));
  }
  for (const auto& [source, group] : groups) apply_rules(group, rules, plan.entries);
  add_leftovers(backups_root, plan.entries);
  plan.stopped = !measure(plan.entries, stop_requested);
  for (const PruneEntry& entry : plan.entries) plan.bytes_freed += entry.bytes_freed;
  return plan;
}

PruneResult apply_prune(const PrunePlan& plan, const LogLineFn& log_line) {
  PruneResult result;
  const auto log = [&](const std::string& text) {
    if (log_line) log_line(text);
  };
  for (auto it = plan.entries.rbegin(); it != plan.entries.rend() && !plan.stopped; ++it) {
    const PruneEntry& entry = *it;
    if (!entry.remove) continue;
    if (backup_is_running(entry.folder)) {
      log("Nicht gelöscht (läuft gerade): " + entry.name);
      result.failed.push_back(entry.name);
      continue;
    }
    if (!unchanged_since_plan(entry)) {
      log("Nicht gelöscht (seit der Planung verändert): " + entry.name);
      result.failed.push_back(entry.name);
      continue;
    }
    fs::path doomed = long_form(entry.folder);
    if (!entry.name.starts_with(DELETING_PREFIX)) {
      doomed = long_form(plan.backups_root / path_from_utf8(std::string(DELETING_PREFIX) + entry.name));
      std::error_code error;
      fs::rename(long_form(entry.folder), doomed, error);
      if (error) {
        log("Nicht gelöscht: " + entry.name + " (" + error.message() + ")");
        result.failed.push_back(entry.name);
        continue;
      }
    }
    if (const std::string error = delete_tree(doomed); !error.empty()) {
      log("Nicht vollständig gelöscht: " + entry.name + " (" + error + "); der Rest liegt in " + path_text(doomed) +
          " und wird beim nächsten Aufräumen entfernt.");
      result.failed.push_back(entry.name);
      continue;
    }
    log("Gelöscht: " + entry.name + " (" + format_bytes(entry.bytes_freed) + " frei)");
    result.removed.push_back(entry.name);
    result.bytes_freed += entry.bytes_freed;
  }
  result.ok = result.failed.empty();
  result.message = "Aufräumen abgeschlossen: " + std::to_string(result.removed.size()) + " Backups gelöscht, " +
                   format_bytes(result.bytes_freed) + " freigegeben";
  if (!result.failed.empty()) result.message += "\nNicht gelöscht: " + std::to_string(result.failed.size());
  return result;
}

}  // namespace deckhort
