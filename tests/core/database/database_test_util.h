#pragma once

// Small databases built in the tests, and the two real ones.

#include <string>
#include <string_view>
#include <vector>

#include "deckhort/track_database/move_plan.h"
#include "deckhort/track_database/track_database.h"
#include "support/test_support.h"

namespace deckhort::test {

inline constexpr const char* WIN_DATABASE = "real/vdj-database-win-v8.4-b.xml";  // 221 songs, LF
inline constexpr const char* MAC_DATABASE = "real/vdj-database-mac-v8.5-c.xml";  // 5 songs, CRLF

inline std::string real_database(const char* name) { return read_file(fixture(name)); }

// A database.xml in VirtualDJ's layout (one-space indentation) with one song per path (paths
// written as given, already escaped), joined by `line_end`.
inline std::string database_xml(const std::vector<std::string>& raw_paths, std::string_view line_end = "\n") {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  text += line_end;
  text += "<VirtualDJ_Database Version=\"8.5\">";
  for (std::size_t i = 0; i < raw_paths.size(); ++i) {
    text += std::string(line_end) + " <Song FilePath=\"" + raw_paths[i] + "\" FileSize=\"1\">" + std::string(line_end) +
            "  <Tags Author=\"A\" Title=\"T" + std::to_string(i + 1) + "\" />" + std::string(line_end) + " </Song>";
  }
  text += std::string(line_end) + "</VirtualDJ_Database>" + std::string(line_end);
  return text;
}

inline TrackDatabase parsed(std::string bytes, std::string_view name = "database.xml") {
  return parse_track_database(std::move(bytes), name);
}

inline TrackMoveOptions with_rules(std::vector<RemapRule> rules, bool backup_wins = false) {
  TrackMoveOptions options;
  options.rules = std::move(rules);
  options.backup_wins = backup_wins;
  return options;
}

inline std::vector<std::string> song_paths(const TrackDatabase& database) {
  std::vector<std::string> paths;
  for (const TrackSong& song : database.songs) paths.push_back(song.path);
  return paths;
}

}  // namespace deckhort::test
