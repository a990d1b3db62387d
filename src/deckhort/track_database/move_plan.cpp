#include "deckhort/track_database/move_plan.h"

#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "deckhort/error.h"
#include "deckhort/text.h"
#include "deckhort/track_database/track_path.h"

namespace deckhort {

namespace {

void check_rules(const std::vector<RemapRule>& rules) {
  for (const RemapRule& rule : rules) {
    const std::string problem = remap_rule_problem(rule);
    if (!problem.empty()) throw Error(problem);
  }
}

bool exists_here(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path_from_utf8(path), ignored);
}

// Maps each path key to the first song holding it.
std::unordered_map<std::string, std::size_t> first_song_by_key(const TrackDatabase& database) {
  std::unordered_map<std::string, std::size_t> index;
  index.reserve(database.songs.size());
  for (std::size_t i = 0; i < database.songs.size(); ++i) {
    if (database.songs[i].has_path) index.try_emplace(path_key(database.songs[i].path), i);
  }
  return index;
}

void settle_against_target(TrackMovePlan& plan, const TrackDatabase& backup, const TrackDatabase& target,
                           bool backup_wins) {
  const auto target_index = first_song_by_key(target);
  for (std::size_t i = 0; i < plan.songs.size(); ++i) {
    SongPlan& song = plan.songs[i];
    if (song.fate == SongFate::leave_out || !backup.songs[i].has_path) continue;
    const auto found = target_index.find(path_key(song.mapped ? song.mapped->path : backup.songs[i].path));
    if (found == target_index.end()) {
      song.fate = SongFate::add;
      ++plan.counts.added;
    } else {
      song.fate = backup_wins ? SongFate::replace_target : SongFate::keep_target;
      song.target_song = found->second;
      ++(backup_wins ? plan.counts.replaced : plan.counts.kept);
    }
  }
}

}  // namespace

TrackMovePlan plan_track_move(const TrackDatabase& backup, const TrackDatabase* target,
                              const TrackMoveOptions& options) {
  check_rules(options.rules);
  const PathRemapper remapper(options.rules);
  TrackMovePlan plan;
  plan.songs.resize(backup.songs.size());
  plan.counts.rules.resize(options.rules.size());
  plan.counts.songs = static_cast<std::int64_t>(backup.songs.size());
  plan.counts.existence_checked = options.check_exists;
  std::unordered_map<std::string, std::size_t> first_by_key;
  first_by_key.reserve(backup.songs.size());
  for (std::size_t i = 0; i < backup.songs.size(); ++i) {
    const TrackSong& song = backup.songs[i];
    SongPlan& planned = plan.songs[i];
    if (song.has_path) planned.mapped = remapper.remap(song.path);
    if (!planned.mapped) {
      ++plan.counts.unmatched;
    } else {
      RuleCount& rule = plan.counts.rules[planned.mapped->rule];
      ++rule.matched;
      if (options.check_exists && exists_here(planned.mapped->path)) ++rule.existing;
      planned.changed = planned.mapped->path != song.path;
    }
    if (!song.has_path) continue;
    const std::string& new_path = planned.mapped ? planned.mapped->path : song.path;
    const auto [first, inserted] = first_by_key.try_emplace(path_key(new_path), i);
    if (inserted) continue;
    const std::size_t kept = first->second;
    if (target || planned.changed || plan.songs[kept].changed) {
      planned.fate = SongFate::leave_out;
      ++plan.counts.conflicts;
      plan.conflicts.push_back(TrackConflict{song.path, new_path, backup.songs[kept].path});
    }
  }
  for (const SongPlan& planned : plan.songs) {
    if (planned.changed && planned.fate != SongFate::leave_out) ++plan.counts.changed;
  }
  if (target) settle_against_target(plan, backup, *target, options.backup_wins);
  return plan;
}

TrackMoveCounts preview_track_move(const TrackDatabase& backup, const TrackDatabase* target,
                                   const TrackMoveOptions& options) {
  return plan_track_move(backup, target, options).counts;
}

}  // namespace deckhort
