/*
 * Reads a VirtualDJ database.xml into a TrackDatabase that keeps the converted text whole and
 * records offsets into it for the root, each Song and its FilePath. parse_track_database converts
 * the bytes to UTF-8 and runs scan_xml with a SongCollector, which fills the database as elements
 * and text runs are reported. It then notes the line end and indentation from the collected
 * offsets. Read, conversion and XML failures all leave as TrackDatabaseRefused.
 */
#include "deckhort/track_database/track_database.h"

#include "deckhort/platform/file_io.h"
#include "deckhort/base/xml_encoding.h"
#include "deckhort/base/text.h"
#include "deckhort/track_database/xml_scanner.h"

namespace deckhort {

namespace {

using namespace std::string_view_literals;

constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF"sv;

// Byte-order marks and "<?" in UTF-16 or UTF-32: text that is converted before it is read.
bool starts_wide(std::string_view bytes) {
  for (std::string_view mark : {"\xFF\xFE"sv, "\xFE\xFF"sv, "\0\0\xFE\xFF"sv, "<\0?\0"sv, "\0<\0?"sv}) {
    if (bytes.starts_with(mark)) return true;
  }
  return false;
}

bool is_utf8_name(const std::optional<std::string>& encoding) {
  // Without a declared encoding the file counts as UTF-8; names are compared exactly, in lower
  // case.
  return !encoding || *encoding == "utf-8" || *encoding == "utf8" || *encoding == "us-ascii" || *encoding == "ascii";
}

class SongCollector : public XmlScanHandler {
 public:
  explicit SongCollector(TrackDatabase& database) : database_(database) {}

  void start_element(std::string_view name, std::span<const XmlAttributeSpan> attributes, std::size_t start,
                     std::size_t end, bool empty, std::size_t depth) override {
    // Depth 0 is the root, and any other name stops parsing. insert_at starts just past the root's
    // start tag and is moved by end_element when an end tag follows.
    if (depth == 0) {
      if (name != TRACK_DATABASE_ROOT) {
        throw TrackDatabaseRefused(database_.source_name + ": keine VirtualDJ-Datenbank (Wurzelelement „" +
                                   displayable(name) + "“ statt „" + std::string(TRACK_DATABASE_ROOT) + "“)");
      }
      database_.root_start_tag_end = end;
      database_.root_empty = empty;
      database_.insert_at = end;
      return;
    }
    // Only direct Song children are recorded; other elements and anything nested deeper are
    // ignored.
    if (depth != 1 || name != "Song") return;
    TrackSong& song = database_.songs.emplace_back();
    song.start = start;
    song.lead = white_space_before(start);
    // end is first the end of the start tag, which is final for "<Song .../>"; an open Song gets
    // its end tag's end in end_element.
    song.end = end;
    song_open_ = !empty;
    for (const XmlAttributeSpan& attribute : attributes) {
      if (attribute.name != "FilePath") continue;
      song.has_path = true;
      song.path_offset = attribute.value_offset;
      // path_size is the raw value's length as written, which can differ from the decoded path's
      // length.
      song.path_size = attribute.raw_value.size();
      song.path_quote = attribute.quote;
      song.path = decode_attribute_value(attribute.raw_value);
    }
  }

  void end_element(std::size_t start, std::size_t end, std::size_t depth) override {
    // song_open_ is set only by an open Song, so ends of other depth-1 elements change nothing.
    if (depth == 1 && song_open_) {
      database_.songs.back().end = end;
      song_open_ = false;
    }
    // New songs thus go before the white space leading to the root's end tag.
    if (depth == 0) database_.insert_at = white_space_before(start);
  }

  void character_data(std::size_t start, std::size_t end, bool white_space_only) override {
    last_run_start_ = start;
    last_run_end_ = end;
    last_run_white_ = white_space_only;
  }

 private:
  std::size_t white_space_before(std::size_t markup) const {
    // The last character run counts only when it is white space and ends exactly at this markup;
    // otherwise the markup's own offset is returned. The npos start value means nothing matches
    // before the first run.
    return last_run_end_ == markup && last_run_white_ ? last_run_start_ : markup;
  }

  TrackDatabase& database_;
  bool song_open_ = false;
  std::size_t last_run_start_ = 0;
  std::size_t last_run_end_ = std::string::npos;
  bool last_run_white_ = false;
};

void note_layout(TrackDatabase& database) {
  const std::size_t newline = database.text.find('\n');
  if (newline != std::string::npos) {
    // Only the first line end decides; a file mixing both kinds gets the first one's.
    database.line_end = newline > 0 && database.text[newline - 1] == '\r' ? "\r\n" : "\n";
  }
  if (!database.songs.empty()) {
    const TrackSong& first = database.songs.front();
    const std::string_view lead = std::string_view(database.text).substr(first.lead, first.start - first.lead);
    const std::size_t last_break = lead.find_last_of('\n');
    // The lead may span several lines, and only the part after its last newline is the indent.
    // Without a newline before the first song, song_indent stays empty.
    if (last_break != std::string_view::npos) database.song_indent = lead.substr(last_break + 1);
  }
}

}  // namespace

std::string TrackDatabase::bytes_with(std::string_view text_part) const {
  std::string bytes;
  bytes.reserve(text_part.size() + UTF8_BOM.size());
  // text never holds the mark, so it is added back only here.
  if (byte_order_mark) bytes.append(UTF8_BOM);
  bytes.append(text_part);
  return bytes;
}

TrackDatabase parse_track_database(std::string bytes, std::string_view source_name) {
  TrackDatabase database;
  database.source_name = std::string(source_name);
  try {
    // Both checks look at the raw bytes, because the conversion below leaves UTF-8 without any
    // mark.
    database.byte_order_mark = std::string_view(bytes).starts_with(UTF8_BOM);
    const bool wide = starts_wide(bytes);
    database.text = xml_bytes_to_utf8(std::move(bytes), source_name);
    SongCollector collector(database);
    const XmlScanFacts facts = scan_xml(database.text, source_name, collector);
    // A wide file, or one declaring another encoding, is still read but marked as not writable.
    if (wide || !is_utf8_name(facts.declared_encoding)) {
      database.not_writable = database.source_name +
                              ": ist nicht UTF-8-kodiert; Deckhort schreibt database.xml nur in UTF-8, "
                              "wie VirtualDJ sie anlegt";
    }
    // An escape is kept when the file uses its reference somewhere or never writes the raw
    // character in an attribute. Example: a raw "'" in attributes and no "&apos;" gives apostrophe
    // false.
    database.escaping.apostrophe = facts.apostrophe_reference || !facts.raw_apostrophe_in_attribute;
    database.escaping.greater_than = facts.greater_than_reference || !facts.raw_greater_than_in_attribute;
  } catch (const TrackDatabaseRefused&) {
    throw;
  } catch (const Error& e) {
    throw TrackDatabaseRefused(e.what());
  }
  // This runs after scanning, since it reads the first song's lead.
  note_layout(database);
  return database;
}

TrackDatabase read_track_database(const std::filesystem::path& file) {
  std::string bytes;
  try {
    bytes = read_file_bytes(file);
  } catch (const Error& e) {
    throw TrackDatabaseRefused(e.what());
  }
  return parse_track_database(std::move(bytes), path_text(file));
}

}  // namespace deckhort
