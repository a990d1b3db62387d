/*
 * Carries out a track-database move in order: it checks the remap rules, reads the source
 * database.xml and any existing target, and plans the path changes. It then writes the result
 * after a .bak copy of the file it replaces, and finally remaps the given playlists.
 * move_track_database drives the steps; the helpers compare bytes, keep the old copy, write, log
 * per-rule counts and build the German summary. Any deckhort::Error from reading, planning or
 * writing ends the run as a failed Result before playlists are touched.
 */
#include "deckhort/track_database/database_move.h"

#include <string>
#include <string_view>

#include "deckhort/base/text.h"
#include "deckhort/platform/file_attributes.h"
#include "deckhort/platform/file_io.h"
#include "deckhort/track_database/bak_file.h"
#include "deckhort/track_database/database_writer.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

using namespace std::string_view_literals;

std::string number(std::int64_t value) { return std::to_string(value); }

std::string in_quotes(std::string_view text) { return "„" + displayable(text) + "“"; }

// The first reason the request cannot be carried out, empty when it can.
std::string rules_problem(const std::vector<RemapRule>& rules) {
  for (const RemapRule& rule : rules) {
    std::string problem = remap_rule_problem(rule);
    if (!problem.empty()) return problem;
  }
  return {};
}

// True when writing would reproduce the old file exactly: for a database read with a byte-order
// mark, the new bytes must begin with that mark and the rest must equal the stored text.
bool same_bytes(const TrackDatabase& database, std::string_view bytes) {
  if (database.byte_order_mark) {
    if (!bytes.starts_with("\xEF\xBB\xBF"sv)) return false;
    bytes.remove_prefix(3);
  }
  return bytes == database.text;
}

void keep_old_bytes(const fs::path& file, const TrackDatabase& database, TrackMoveReport& report) {
  // Rebuilds the old file's bytes, mark included, so the .bak copy matches what was on disk.
  report.database_bak = database.byte_order_mark ? keep_bak_copy(file, "\xEF\xBB\xBF" + database.text)
                                                 : keep_bak_copy(file, database.text);
}

// A full drive or a folder without write permission is an expected failure: the old file stays
// as it was (a .bak copy already made stays too).
void write_database(const fs::path& file, const std::string& bytes, const TrackDatabase* old, TrackMoveReport& report) {
  try {
    // The .bak copy is made first; if it or the write fails, both errors get the same prefix, and
    // report.written is set only after a successful write.
    if (old) keep_old_bytes(file, *old, report);
    write_file_atomically(file, bytes);
  } catch (const Error& e) {
    throw Error("database.xml nicht geschrieben, unverändert: " + std::string(e.what()));
  }
  report.written = true;
}

void log_counts(const TrackMoveRequest& request, const TrackMovePlan& plan) {
  if (!request.log_line) return;
  // plan.counts.rules is indexed in step with the rules, one entry per rule.
  for (std::size_t i = 0; i < request.options.rules.size(); ++i) {
    const RemapRule& rule = request.options.rules[i];
    std::string line = "Regel " + in_quotes(rule.old_prefix) + " → " + in_quotes(rule.new_prefix) + ": " +
                       number(plan.counts.rules[i].matched) + " Songs";
    if (plan.counts.existence_checked) line += ", davon " + number(plan.counts.rules[i].existing) + " hier gefunden";
    request.log_line(line);
  }
  for (const TrackConflict& conflict : plan.conflicts) {
    request.log_line("KONFLIKT: " + in_quotes(conflict.path) + " → " + in_quotes(conflict.new_path) +
                     " ausgelassen, der Pfad gehört schon zu " + in_quotes(conflict.kept_path));
  }
}

// "{'LIST_FAIL': 1, 'READ_FAIL': 2}", as a copy run counts its skipped files.
std::string render_failure_codes(const PlaylistsReport& playlists) {
  CopyStats counts;
  for (const PlaylistFailure& failure : playlists.failures) counts.add_reason(failure.code);
  return render_reasons(counts);
}

std::string summary(const TrackMoveReport& report, bool dry_run) {
  const TrackMoveCounts& c = report.counts;
  std::string text = dry_run ? "Probelauf, nichts geschrieben. " : "";
  if (report.merged) {
    text += "database.xml zusammengeführt: " + number(c.added) + " hinzugefügt, " + number(c.kept) + " behalten, " +
            number(c.replaced) + " ersetzt";
  } else {
    // Without a merge, the count is the source's songs minus those left out for conflicting paths.
    text += "database.xml: " + number(c.songs - c.conflicts) + " Songs";
  }
  text += ", " + number(c.changed) + " Pfade angepasst, " + number(c.unmatched) + " ohne passende Regel.";
  if (report.target_changed > 0) {
    text += "\nIn der vorhandenen database.xml ebenso angepasst: " + number(report.target_changed) + " Pfade.";
  }
  if (c.conflicts > 0) text += "\n" + number(c.conflicts) + " Songs wegen doppelter Pfade ausgelassen.";
  // A real run that wrote nothing, because the result matched the old bytes, says so.
  if (!dry_run && !report.written) text += "\ndatabase.xml unverändert.";
  const PlaylistsReport& playlists = report.playlists;
  if (playlists.files > 0) {
    text += "\nPlaylists: " + number(playlists.files_changed) + " von " + number(playlists.files) + " angepasst (" +
            number(playlists.paths_changed) + " Pfade).";
  }
  if (!playlists.failures.empty()) {
    text += "\nPlaylists nicht bearbeitet: " + number(static_cast<std::int64_t>(playlists.failures.size())) + " " +
            render_failure_codes(playlists);
    for (const PlaylistFailure& failure : playlists.failures) text += "\n  " + failure.reason;
  }
  return text;
}

}  // namespace

TrackMoveOutcome move_track_database(const TrackMoveRequest& request) {
  TrackMoveOutcome outcome;
  TrackMoveReport& report = outcome.report;
  // Rules are checked before any file is read; the first problem ends the run.
  if (const std::string problem = rules_problem(request.options.rules); !problem.empty()) {
    outcome.result = Result::failure(problem);
    return outcome;
  }
  // The file to write is the target when one is named, otherwise the source in place.
  const fs::path written_file = request.target.value_or(request.source);
  std::optional<TrackDatabase> target;
  std::string bytes;
  TrackMovePlan plan;
  try {
    const TrackDatabase source = read_track_database(request.source);
    std::error_code ec;
    const bool target_exists = request.target && fs::exists(*request.target, ec);
    // An error while checking whether the target exists refuses the run rather than counting the
    // target as absent.
    if (ec) throw TrackDatabaseRefused(path_text(*request.target) + ": " + ec.message());
    if (request.target && !target_exists) {
      const fs::path folder = fs::absolute(*request.target).parent_path();
      if (!fs::is_directory(folder, ec)) throw TrackDatabaseRefused("Zielordner nicht gefunden: " + path_text(folder));
    }
    if (target_exists) target = read_track_database(*request.target);
    // Write permission is checked only for a file that exists, an existing target or the source
    // rewritten in place; a new target needs only its folder.
    if ((target_exists || !request.target) && !platform::user_may_write(written_file)) {
      throw TrackDatabaseRefused("Ziel database.xml ist schreibgeschützt, nichts geändert: " + path_text(written_file));
    }
    if (!source.not_writable.empty()) throw TrackDatabaseRefused(source.not_writable);
    if (target && !target->not_writable.empty()) throw TrackDatabaseRefused(target->not_writable);
    // The target with its own paths moved, when it takes the rules too.
    std::optional<TrackDatabase> moved_target;
    TrackMovePlan own;
    // The target's own paths are moved by the rules alone, with other options at their defaults
    // and no merge. Its rewritten text is parsed again so the merge sees the moved paths.
    if (target && request.remap_target && !request.options.rules.empty()) {
      TrackMoveOptions own_options;
      own_options.rules = request.options.rules;
      own = plan_track_move(*target, nullptr, own_options);
      if (own.counts.changed > 0) {
        moved_target = parse_track_database(write_remapped_database(*target, own), target->source_name);
        report.target_changed = own.counts.changed;
      }
    }
    // The source is merged into the moved target, else into the target as read, else into nothing.
    const TrackDatabase* merge_into = moved_target ? &*moved_target : (target ? &*target : nullptr);
    plan = plan_track_move(source, merge_into, request.options);
    // Songs of the target that collide under their new paths are left out like the source's.
    plan.counts.conflicts += own.counts.conflicts;
    plan.conflicts.insert(plan.conflicts.end(), own.conflicts.begin(), own.conflicts.end());
    report.merged = target.has_value();
    bytes = merge_into ? write_merged_database(*merge_into, source, plan) : write_remapped_database(source, plan);
    const TrackDatabase& old = target ? *target : source;
    // Only an existing file can be unchanged; a new target is always written. Example: an in-place
    // run whose rules match nothing yields the old bytes, so nothing is written and no .bak is
    // made.
    const bool unchanged = (target || !request.target) && same_bytes(old, bytes);
    // A dry run plans and reports but writes nothing; the old database goes along for the .bak
    // copy only when the written file already exists.
    if (!request.dry_run && !unchanged)
      write_database(written_file, bytes, (target || !request.target) ? &old : nullptr, report);
  } catch (const Error& e) {
    outcome.result = Result::failure(e.what());
    return outcome;
  }
  // Logging and reporting come after the try, so they run only when nothing threw.
  log_counts(request, plan);
  report.counts = plan.counts;
  report.conflicts = std::move(plan.conflicts);
  if (report.written && request.log_line) {
    request.log_line("database.xml geschrieben: " + displayable(path_text(written_file)) +
                     (report.database_bak ? " (alte Fassung: " + displayable(path_text(*report.database_bak)) + ")"
                                          : std::string()));
  }
  if (!request.playlists.empty()) {
    // Playlists are remapped with the same rules after the database step; dry_run is passed on.
    report.playlists = remap_playlists(request.playlists, request.options.rules, request.dry_run, request.log_line);
  }
  outcome.result.message = summary(report, request.dry_run);
  // The returned count is the number of changed paths, the figure the summary reports as adjusted.
  outcome.result.details.count = report.counts.changed;
  return outcome;
}

}  // namespace deckhort
