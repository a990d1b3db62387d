// Listing and forgetting snapshots.

#include <algorithm>

#include "deckhort/base/text.h"
#include "deckhort/offsite/offsite.h"
#include "deckhort/offsite/snapshot_json.h"

namespace deckhort::offsite {

namespace {

// A snapshot counts only when its tags array holds a string exactly equal to DECKHORT_TAG. A
// missing or non-array tags member never matches.
bool has_deckhort_tag(const nlohmann::json& value) {
  const auto tags = value.find("tags");
  if (tags == value.end() || !tags->is_array()) return false;
  return std::any_of(tags->begin(), tags->end(), [](const nlohmann::json& tag) {
    return tag.is_string() && tag.get<std::string>() == DECKHORT_TAG;
  });
}

// Both separator kinds are accepted. A single-character path keeps its separator: "/b/x_h/" gives
// "x_h", while "/" gives an empty name, which find_snapshot refuses.
std::string last_path_part(std::string path) {
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string string_member(const nlohmann::json& value, const char* name) {
  const auto member = value.find(name);
  // A missing or non-string member reads as an empty string.
  return member != value.end() && member->is_string() ? member->get<std::string>() : std::string{};
}

}  // namespace

OffsiteSnapshot snapshot_from_json(const nlohmann::json& value) {
  OffsiteSnapshot snapshot;
  snapshot.id = string_member(value, "id");
  snapshot.short_id = string_member(value, "short_id");
  // substr clamps its length, so an id shorter than 8 characters is taken whole and an empty id
  // gives an empty short id.
  if (snapshot.short_id.empty()) snapshot.short_id = snapshot.id.substr(0, 8);
  snapshot.time = string_member(value, "time");
  // hostname is only a fallback, because the host: tag read below overrides it.
  snapshot.host = string_member(value, "hostname");
  if (const auto paths = value.find("paths");
      paths != value.end() && paths->is_array() && !paths->empty() && paths->front().is_string()) {
    // Only the first path names the backup folder.
    snapshot.backup_name = last_path_part(paths->front().get<std::string>());
  }
  if (const auto tags = value.find("tags"); tags != value.end() && tags->is_array()) {
    for (const nlohmann::json& tag : *tags) {
      if (!tag.is_string()) continue;
      const std::string text = tag.get<std::string>();
      // The prefix lengths are 6, 5, 5 and 6. When a tag repeats, the last one read wins.
      if (text.starts_with("stamp:")) snapshot.stamp = text.substr(6);
      if (text.starts_with("host:")) snapshot.host = text.substr(5);
      if (text.starts_with("kind:")) snapshot.kind = text.substr(5);
      if (text.starts_with("bytes:")) {
        try {
          // stoll reads a leading number, so "bytes:12abc" gives 12. No digits, or a value out of
          // range, throws and leaves bytes empty.
          snapshot.bytes = std::stoll(text.substr(6));
        } catch (const std::exception&) {
          snapshot.bytes.reset();
        }
      }
    }
  }
  return snapshot;
}

std::vector<OffsiteSnapshot> deckhort_snapshots(const nlohmann::json& array) {
  std::vector<OffsiteSnapshot> snapshots;
  // A non-array gives an empty list. Non-object entries and entries without the tag are dropped.
  if (!array.is_array()) return snapshots;
  for (const nlohmann::json& value : array) {
    if (value.is_object() && has_deckhort_tag(value)) snapshots.push_back(snapshot_from_json(value));
  }
  // RFC 3339 times of one repository compare as text only with one offset; restic writes each
  // in the uploading machine's zone, so the stamp (local time of the backup) decides first.
  std::stable_sort(snapshots.begin(), snapshots.end(), [](const OffsiteSnapshot& a, const OffsiteSnapshot& b) {
    // Sorted descending, by stamp first and then by time text. The stable sort keeps restic's
    // order for entries equal in both.
    return a.stamp != b.stamp ? a.stamp > b.stamp : a.time > b.time;
  });
  return snapshots;
}

SnapshotList list_snapshots(const Repository& repository, const OffsiteOptions& options) {
  const ResticRun run =
      run_restic(repository, {"snapshots", "--tag", std::string(DECKHORT_TAG)}, {}, {}, options.stop_requested);
  SnapshotList list;
  if (!run.ok()) {
    list.ok = false;
    list.message = problem_message(repository, run);
    return list;
  }
  // Only the first JSON line is read. No JSON output gives an empty list that is still ok.
  if (!run.json_lines.empty()) list.snapshots = deckhort_snapshots(run.json_lines.front());
  list.message =
      offsite_backups_text(list.snapshots.size()) + " in " + displayable(shown_location(repository.location)) + ".";
  return list;
}

ForgetResult forget_snapshots(const Repository& repository, const KeepRules& rules, bool apply,
                              const OffsiteOptions& options) {
  ForgetResult result;
  // With no positive rule the call is refused before restic runs, so forget never runs without
  // something to keep.
  if (rules.keep_last <= 0 && rules.keep_daily <= 0 && rules.keep_weekly <= 0) {
    result.ok = false;
    result.message = "Keine Regel zum Behalten angegeben: ohne Regel wird nichts aus dem Repository entfernt.";
    return result;
  }
  std::vector<std::string> arguments{"forget", "--tag", std::string(DECKHORT_TAG), "--group-by", "host"};
  const auto add_rule = [&](const char* flag, int count) {
    // Only positive counts become flags: keep_daily 7 adds "--keep-daily 7".
    if (count > 0) arguments.insert(arguments.end(), {flag, std::to_string(count)});
  };
  add_rule("--keep-last", rules.keep_last);
  add_rule("--keep-daily", rules.keep_daily);
  add_rule("--keep-weekly", rules.keep_weekly);
  // A dry run reads only; without --no-lock restic 0.14 locks the repository exclusively for it,
  // and an upload or a second dry run meanwhile would find it locked.
  if (apply) {
    arguments.push_back("--prune");
  } else {
    arguments.insert(arguments.end(), {"--dry-run", "--no-lock"});
  }
  const ResticRun run = run_restic(repository, arguments, {}, {}, options.stop_requested);
  if (!run.ok()) {
    result.ok = false;
    result.message = problem_message(repository, run);
    return result;
  }
  result.applied = apply;
  // Each array line holds groups, one per host under --group-by host. Every group's keep and
  // remove arrays are filtered and appended, so both lists collect across all hosts.
  for (const nlohmann::json& line : run.json_lines) {
    if (!line.is_array()) continue;
    for (const nlohmann::json& group : line) {
      for (const char* member : {"keep", "remove"}) {
        const auto found = group.find(member);
        if (found == group.end()) continue;
        auto snapshots = deckhort_snapshots(*found);
        // member points to a literal, so it is compared as a string_view, not as a pointer.
        auto& into = std::string_view(member) == "keep" ? result.kept : result.removed;
        into.insert(into.end(), snapshots.begin(), snapshots.end());
      }
    }
  }
  // restic's text is logged only on success, because a failed run has returned above.
  if (options.log_line) {
    for (const std::string& text : run.text_lines) options.log_line("restic: " + displayable(text));
  }
  const std::string removed = offsite_backups_text(result.removed.size());
  // The kept count stays a bare number because the noun comes with the removed count, as in "Würde
  // 2 ausgelagerte Backups entfernen und 5 behalten (Probelauf)."
  const std::string kept = std::to_string(result.kept.size());
  result.message = apply ? removed + " entfernt, " + kept + " behalten; nicht mehr gebrauchte Daten sind gelöscht."
                         : "Würde " + removed + " entfernen und " + kept + " behalten (Probelauf).";
  return result;
}

std::string offsite_backups_text(std::size_t count) {
  // Only exactly 1 takes the singular; 0 takes the plural.
  return std::to_string(count) + (count == 1 ? " ausgelagertes Backup" : " ausgelagerte Backups");
}

}  // namespace deckhort::offsite
