#pragma once

// VirtualDJ's track database (database.xml) as read for moving it: the file's text kept byte
// for byte, and where each song and its FilePath stand in it.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "deckhort/base/error.h"

namespace deckhort {

// A database.xml that cannot be used: unreadable, not well-formed XML, not a VirtualDJ
// database. what() names the file (and for XML faults the line and column).
class TrackDatabaseRefused : public Error {
 public:
  using Error::Error;
};

// One <Song> child of the root. Offsets are into TrackDatabase::text.
struct TrackSong {
  std::size_t lead = 0;   // start of the white space before the song on its line (== start when none)
  std::size_t start = 0;  // its "<"
  std::size_t end = 0;    // just past its end tag (or "/>")
  bool has_path = false;
  std::size_t path_offset = 0;  // the FilePath value as written, between its quotes
  std::size_t path_size = 0;
  char path_quote = '"';
  std::string path;  // decoded
};

// How the file writes characters that may stand as themselves in an attribute value.
struct AttributeEscaping {
  bool apostrophe = true;    // "'" as "&apos;"
  bool greater_than = true;  // ">" as "&gt;"
};

struct TrackDatabase {
  std::string source_name;  // the file, for messages
  std::string text;         // the file's UTF-8 text, without byte-order mark
  bool byte_order_mark = false;
  // Non-empty when the file cannot be rewritten byte for byte (it is not UTF-8); says why.
  std::string not_writable;
  std::vector<TrackSong> songs;
  std::size_t root_start_tag_end = 0;  // just past the root's start tag
  bool root_empty = false;             // "<VirtualDJ_Database .../>"
  // Where new songs go: after the root's last child, before the white space and end tag.
  std::size_t insert_at = 0;
  std::string line_end;     // the file's first line end ("\n" or "\r\n"); empty when it has none
  std::string song_indent;  // the white space before the first song on its line
  AttributeEscaping escaping;

  // The bytes as they were read (byte-order mark included) when nothing is changed.
  std::string bytes_with(std::string_view text_part) const;
};

inline constexpr std::string_view TRACK_DATABASE_ROOT = "VirtualDJ_Database";

// Reads the bytes of a database.xml. Throws TrackDatabaseRefused.
TrackDatabase parse_track_database(std::string bytes, std::string_view source_name);
TrackDatabase read_track_database(const std::filesystem::path& file);

}  // namespace deckhort
