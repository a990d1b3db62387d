/*
 * Works out what a move does to each backup song, touching the file system only for the optional
 * existence checks. plan_track_move remaps each song's path with the rules, counts matches per
 * rule, and indexes the new paths by hash to find songs that would end up sharing a path; the
 * later song of each such pair is left out and recorded as a conflict. With a target,
 * settle_against_target then looks up each remaining song among the target's paths and makes it an
 * addition, a kept target entry or a replacement. The resulting plan, indexed like the backup's
 * songs, drives the database writer.
 */
#include "deckhort/track_database/move_plan.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <system_error>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/track_database/track_path.h"

namespace deckhort {

namespace {

// Throws on the first rule with a problem, before any song is looked at.
void check_rules(const std::vector<RemapRule>& rules) {
  for (const RemapRule& rule : rules) {
    const std::string problem = remap_rule_problem(rule);
    if (!problem.empty()) throw Error(problem);
  }
}

// Any error, such as a missing permission, counts as not existing.
bool exists_here(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(path_from_utf8(path), ignored);
}

// Songs by the hash of their path key, in song order within one hash. Hashes rather than keys
// keep a 100,000-song database from holding a second copy of every path.
class KeyIndex {
 public:
  // Only the hash of the path key and the song index are stored; real keys are compared later by
  // reading the path again through a callback.
  void add(std::string_view path, std::size_t song) { entries_.emplace_back(hash(path_key(path)), song); }
  // Pairs sort by hash, then by song index, which keeps song order within one hash; must run
  // before find or for_each_repeat.
  void sort() { std::sort(entries_.begin(), entries_.end()); }

  // The first song whose path has the key, given how to read a song's path.
  template <typename PathOf>
  std::optional<std::size_t> find(const std::string& key, PathOf path_of) const {
    // Different keys can share a hash, so each song in the hash's run is checked against the real
    // key.
    const std::uint64_t wanted = hash(key);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), std::make_pair(wanted, std::size_t{0}));
    for (; it != entries_.end() && it->first == wanted; ++it) {
      if (path_key(path_of(it->second)) == key) return it->second;
    }
    return std::nullopt;
  }

  // Calls found(first, later) for every song whose key an earlier song has.
  template <typename PathOf, typename Found>
  void for_each_repeat(PathOf path_of, Found found) const {
    for (auto run = entries_.begin(); run != entries_.end();) {
      auto run_end = run + 1;
      while (run_end != entries_.end() && run_end->first == run->first) ++run_end;
      // Within a run of equal hashes each song is compared with all earlier ones, and the first
      // match is reported as the song that keeps the path. Example: songs 3, 7 and 9 with keys A,
      // B, A report (3, 9).
      if (run_end - run > 1) {
        std::vector<std::string> keys;
        for (auto it = run; it != run_end; ++it) keys.push_back(path_key(path_of(it->second)));
        for (std::size_t j = 1; j < keys.size(); ++j) {
          const auto first = std::find(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(j), keys[j]);
          if (first != keys.begin() + static_cast<std::ptrdiff_t>(j))
            found((run + (first - keys.begin()))->second, (run + static_cast<std::ptrdiff_t>(j))->second);
        }
      }
      run = run_end;
    }
  }

 private:
  static std::uint64_t hash(std::string_view key) { return std::hash<std::string_view>{}(key); }

  std::vector<std::pair<std::uint64_t, std::size_t>> entries_;
};

// Gives each song still in the plan its merge fate and counts it as added, kept or replaced.
void settle_against_target(TrackMovePlan& plan, const TrackDatabase& backup, const TrackDatabase& target,
                           bool backup_wins) {
  KeyIndex target_index;
  for (std::size_t i = 0; i < target.songs.size(); ++i) {
    // Target songs without a path are never matched.
    if (target.songs[i].has_path) target_index.add(target.songs[i].path, i);
  }
  target_index.sort();
  const auto target_path = [&](std::size_t song) -> const std::string& { return target.songs[song].path; };
  for (std::size_t i = 0; i < plan.songs.size(); ++i) {
    SongPlan& song = plan.songs[i];
    // Left-out songs and songs without a path keep the fate they have.
    if (song.fate == SongFate::leave_out || !backup.songs[i].has_path) continue;
    // A song is looked up by its new path when a rule matched, otherwise by its own path.
    const auto found = target_index.find(path_key(song.mapped ? song.mapped->path : backup.songs[i].path), target_path);
    if (!found) {
      song.fate = SongFate::add;
      ++plan.counts.added;
    } else {
      song.fate = backup_wins ? SongFate::replace_target : SongFate::keep_target;
      song.target_song = *found;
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
  // One SongPlan per backup song, at the same index.
  plan.songs.resize(backup.songs.size());
  plan.counts.rules.resize(options.rules.size());
  plan.counts.songs = static_cast<std::int64_t>(backup.songs.size());
  plan.counts.existence_checked = options.check_exists;
  KeyIndex index;
  for (std::size_t i = 0; i < backup.songs.size(); ++i) {
    const TrackSong& song = backup.songs[i];
    SongPlan& planned = plan.songs[i];
    // A song without a path stays unmapped and counts as unmatched.
    if (song.has_path) planned.mapped = remapper.remap(song.path);
    if (!planned.mapped) {
      ++plan.counts.unmatched;
    } else {
      RuleCount& rule = plan.counts.rules[planned.mapped->rule];
      ++rule.matched;
      if (options.check_exists && exists_here(planned.mapped->path)) ++rule.existing;
      // A matching rule may leave the path as it was; changed is true only when the bytes differ.
      planned.changed = planned.mapped->path != song.path;
    }
    // Songs are indexed under the path they will have after the move.
    if (song.has_path) index.add(planned.mapped ? planned.mapped->path : song.path, i);
  }
  index.sort();
  const auto new_path = [&](std::size_t i) -> const std::string& {
    return plan.songs[i].mapped ? plan.songs[i].mapped->path : backup.songs[i].path;
  };
  std::vector<std::pair<std::size_t, std::size_t>> repeats;  // (later, first)
  // Without a target a repeat counts only when either song's path changed, so songs that already
  // shared a path stay; with a target every repeat is left out.
  index.for_each_repeat(new_path, [&](std::size_t first, std::size_t later) {
    if (target || plan.songs[later].changed || plan.songs[first].changed) repeats.emplace_back(later, first);
  });
  // Sorted by the later song, the conflicts are listed in song order.
  std::sort(repeats.begin(), repeats.end());
  for (const auto& [later, first] : repeats) {
    plan.songs[later].fate = SongFate::leave_out;
    plan.conflicts.push_back(TrackConflict{backup.songs[later].path, new_path(later), backup.songs[first].path});
  }
  // Counted after conflicts are settled, so a left-out song is not counted as changed.
  plan.counts.conflicts = static_cast<std::int64_t>(repeats.size());
  for (const SongPlan& planned : plan.songs) {
    if (planned.changed && planned.fate != SongFate::leave_out) ++plan.counts.changed;
  }
  // Merge fates come last; without a target added, kept and replaced stay 0.
  if (target) settle_against_target(plan, backup, *target, options.backup_wins);
  return plan;
}

TrackMoveCounts preview_track_move(const TrackDatabase& backup, const TrackDatabase* target,
                                   const TrackMoveOptions& options) {
  // The whole plan is built and all but its counts discarded.
  return plan_track_move(backup, target, options).counts;
}

}  // namespace deckhort
