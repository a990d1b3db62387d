/*
 * Produces the bytes of a moved track database by copying the loaded text and splicing in only
 * what a plan changes. write_remapped_database walks the backup's songs in order, cutting each
 * left-out song and swapping each changed FilePath value for the one new_raw_value builds, which
 * keeps the old value's raw bytes after the remapped prefix. write_merged_database walks the
 * target's text instead: replaced target songs get the backup song's bytes, added songs go in at
 * insert_at, and Reindenter puts them into the target's line ends and indentation. Both first
 * check not_writable, then compute the output size so the string is allocated once.
 */
#include "deckhort/track_database/database_writer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "deckhort/base/error.h"
#include "deckhort/track_database/xml_scanner.h"

namespace deckhort {

namespace {

using namespace std::string_view_literals;

// An empty not_writable message means the database may be written; any other text is thrown as the
// error.
void check_writable(const TrackDatabase& database) {
  if (!database.not_writable.empty()) throw Error(database.not_writable);
}

// The 3 extra bytes are room for the UTF-8 byte order mark, written only when the given database
// had one, so a merge keeps the target's choice.
std::string start_output(const TrackDatabase& database, std::size_t reserve) {
  std::string out;
  out.reserve(reserve + 3);
  if (database.byte_order_mark) out.append("\xEF\xBB\xBF"sv);
  return out;
}

// Where the decoded value reaches `decoded` bytes in the value as written; npos when that
// falls inside a reference.
std::size_t raw_offset_of(std::string_view raw, std::size_t decoded) {
  // count counts decoded bytes and i walks the raw ones. Example: raw "a&amp;b" with decoded 2:
  // 'a' gives count 1 and i 1, the reference decodes to one byte, giving count 2 and i 6, so 6 is
  // returned, the offset of 'b'. A CR directly before an LF adds no decoded byte, so the pair
  // counts once.
  std::size_t count = 0;
  std::size_t i = 0;
  while (count < decoded && i < raw.size()) {
    if (raw[i] == '&') {
      // A reference runs to the next ';' and counts as many bytes as it decodes to.
      const std::size_t semicolon = raw.find(';', i);
      count += decode_attribute_value(raw.substr(i, semicolon - i + 1)).size();
      i = semicolon + 1;
    } else {
      if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) ++count;
      ++i;
    }
  }
  // When a reference carried count past decoded, the split point lies inside that reference and
  // npos is returned.
  return count == decoded ? i : std::string_view::npos;
}

// The new FilePath value as written: the new prefix escaped in the file's way, the rest kept
// as the old value wrote it (separators converted), so entities there survive a round trip.
std::string new_raw_value(const TrackDatabase& from, const TrackSong& song, const RemappedPath& mapped,
                          AttributeEscaping escaping) {
  // The FilePath value exactly as the file holds it, without its quotes, since the replacement is
  // spliced between them.
  const std::string_view raw = std::string_view(from.text).substr(song.path_offset, song.path_size);
  // mapped.rest is used as the decoded offset at which the kept tail of the old path starts; split
  // is the same point in the raw bytes.
  const std::size_t split = raw_offset_of(raw, mapped.rest);
  // A character reference might stand for a separator; then the whole value is written anew.
  if (split == std::string_view::npos ||
      (mapped.from != mapped.to && raw.find("&#", split) != std::string_view::npos)) {
    // Example: a split inside "&amp;", or separators that change with a "&#" somewhere in the
    // tail, takes this branch.
    return escape_attribute(mapped.path, escaping, song.path_quote);
  }
  // The first prefix_size bytes of the new path are escaped; the tail is the old raw bytes with
  // mapped.from separators turned into mapped.to, so a reference such as "&amp;" in the tail keeps
  // its spelling.
  return escape_attribute(std::string_view(mapped.path).substr(0, mapped.prefix_size), escaping, song.path_quote) +
         convert_separators(raw.substr(split), mapped.from, mapped.to, mapped.separator);
}

// Copies a song unchanged, or splices its bytes before the value, the new raw value and its bytes
// after the value.
std::string song_bytes(const TrackDatabase& from, const TrackSong& song, const SongPlan& planned,
                       AttributeEscaping escaping) {
  const std::string_view text = from.text;
  if (!planned.changed) return std::string(text.substr(song.start, song.end - song.start));
  const std::size_t path_end = song.path_offset + song.path_size;
  std::string out(text.substr(song.start, song.path_offset - song.start));
  out += new_raw_value(from, song, *planned.mapped, escaping);
  out.append(text.substr(path_end, song.end - path_end));
  return out;
}

// Kind of the markup markup_end stepped over; Reindenter treats white space after an end or empty
// tag as indentation.
enum class Markup { start_tag, end_tag, empty_tag, other };

bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Just past the markup at `i` in text the scanner accepted.
std::size_t markup_end(std::string_view block, std::size_t i, Markup& kind) {
  // past gives the index just after the given closing sequence, searched from i.
  const auto past = [&](std::string_view close) { return block.find(close, i) + close.size(); };
  kind = Markup::other;
  if (block.compare(i, 4, "<!--") == 0) return past("-->");
  if (block.compare(i, 9, "<![CDATA[") == 0) return past("]]>");
  if (block.compare(i, 2, "<?") == 0) return past("?>");
  if (block.compare(i, 2, "</") == 0) {
    kind = Markup::end_tag;
    return past(">");
  }
  // Scans a tag to its closing '>', skipping any '>' inside a quoted attribute value; quote holds
  // the open quote character, or 0 outside quotes.
  char quote = 0;
  std::size_t j = i + 1;
  for (; j < block.size(); ++j) {
    const char c = block[j];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      break;
    }
  }
  // A '/' right before the '>' marks a tag such as "<a/>" as empty.
  kind = block[j - 1] == '/' ? Markup::empty_tag : Markup::start_tag;
  return j + 1;
}

// Puts an element taken from one file into another's line ends and indentation. Only white
// space that indents markup changes: the text of an element stays as it is.
class Reindenter {
 public:
  // from_unit is the source's indentation step, to_unit the destination's and line_end the
  // destination's line end; all three are views, so the strings behind them must outlive the
  // Reindenter.
  Reindenter(std::string_view from_unit, std::string_view to_unit, std::string_view line_end)
      : from_unit_(from_unit), to_unit_(to_unit), line_end_(line_end) {}

  // Markup is copied unchanged; only the text runs between markup are looked at.
  std::string apply(std::string_view block) const {
    std::string out;
    out.reserve(block.size() + block.size() / 8);
    Markup previous = Markup::other;
    for (std::size_t i = 0; i < block.size();) {
      if (block[i] == '<') {
        const std::size_t end = markup_end(block, i, previous);
        out.append(block.substr(i, end - i));
        i = end;
        continue;
      }
      const std::size_t end = std::min(block.find('<', i), block.size());
      const std::string_view run = block.substr(i, end - i);
      // True when the run is followed by '<' and a character other than '/', '!' or '?', which
      // starts a start or empty tag.
      const bool next_is_start =
          end + 1 < block.size() && block[end + 1] != '/' && block[end + 1] != '!' && block[end + 1] != '?';
      // A run is indentation only when it is all white space and follows an end or empty tag or
      // precedes a start tag; the space in "<a> </a>" follows a start tag and precedes an end tag,
      // so it stays as element text.
      const bool indents = std::all_of(run.begin(), run.end(), is_space_byte) &&
                           (previous == Markup::end_tag || previous == Markup::empty_tag || next_is_start);
      if (indents) {
        append_indentation(out, run);
      } else {
        out.append(run);
      }
      // Reset so that only the run right after a tag sees that tag's kind.
      previous = Markup::other;
      i = end;
    }
    return out;
  }

 private:
  // A run without a line break is copied as it is; otherwise everything up to the last break is
  // copied with each LF written as line_end and each CR dropped, and what follows the last break
  // is the indentation.
  void append_indentation(std::string& out, std::string_view run) const {
    const std::size_t last_break = run.find_last_of('\n');
    if (last_break == std::string_view::npos) {
      out.append(run);
      return;
    }
    for (std::size_t i = 0; i <= last_break; ++i) {
      if (run[i] == '\n') {
        out.append(line_end_);
      } else if (run[i] != '\r') {
        out.push_back(run[i]);
      }
    }
    std::string_view indent = run.substr(last_break + 1);
    // Indentation is converted only as a whole number of from_unit steps. Example: from_unit two
    // spaces, to_unit a tab, an indent of four spaces gives two tabs; three spaces stay three
    // spaces.
    if (from_unit_.empty() || indent.size() % from_unit_.size() != 0) {
      out.append(indent);
      return;
    }
    std::string converted;
    for (; !indent.empty(); indent.remove_prefix(from_unit_.size())) {
      // A step other than from_unit, such as a tab among spaces, leaves the whole indentation as
      // it was.
      if (!indent.starts_with(from_unit_)) {
        out.append(run.substr(last_break + 1));
        return;
      }
      converted.append(to_unit_);
    }
    out.append(converted);
  }

  std::string_view from_unit_;
  std::string_view to_unit_;
  std::string_view line_end_;
};

}  // namespace

// &, <, " and tab, LF, CR are always replaced; '>' and the apostrophe follow the file's escaping
// flags, and inside apostrophe quotes the apostrophe is always replaced.
std::string escape_attribute(std::string_view value, AttributeEscaping escaping, char quote) {
  std::string out;
  out.reserve(value.size() + 16);
  for (char c : value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\t':
        out += "&#9;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\r':
        out += "&#13;";
        break;
      case '>':
        out += escaping.greater_than ? "&gt;" : ">";
        break;
      case '\'':
        out += escaping.apostrophe || quote == '\'' ? "&apos;" : "'";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Copies each gap between edits in one append: a left-out song is cut, a changed path replaced,
// and everything else taken from the backup's text.
std::string write_remapped_database(const TrackDatabase& backup, const TrackMovePlan& plan) {
  check_writable(backup);
  const std::string_view text = backup.text;
  // The size first, so that the output is allocated once: a 60 MB database must not need a
  // second copy while it grows.
  std::size_t size = text.size();
  // Example: a 1,000-byte file with one left-out song spanning lead 100 to end 180 and one changed
  // path of 20 raw bytes that becomes 24 gives 1000 - 80 - 20 + 24 = 924.
  for (std::size_t i = 0; i < backup.songs.size(); ++i) {
    const TrackSong& song = backup.songs[i];
    if (plan.songs[i].fate == SongFate::leave_out) {
      size -= song.end - song.lead;
    } else if (plan.songs[i].changed) {
      size = size - song.path_size + new_raw_value(backup, song, *plan.songs[i].mapped, backup.escaping).size();
    }
  }
  std::string out = start_output(backup, size);
  std::size_t pos = 0;
  for (std::size_t i = 0; i < backup.songs.size(); ++i) {
    const TrackSong& song = backup.songs[i];
    if (plan.songs[i].fate == SongFate::leave_out) {
      // Cutting from lead rather than start removes the white space before the song together with
      // it.
      out.append(text.substr(pos, song.lead - pos));
      pos = song.end;
    } else if (plan.songs[i].changed) {
      out.append(text.substr(pos, song.path_offset - pos));
      out += new_raw_value(backup, song, *plan.songs[i].mapped, backup.escaping);
      pos = song.path_offset + song.path_size;
    }
  }
  out.append(text.substr(pos));
  return out;
}

// Target and backup must both be writable; the result is the target's text with the backup's songs
// spliced in.
std::string write_merged_database(const TrackDatabase& target, const TrackDatabase& backup, const TrackMovePlan& plan) {
  check_writable(target);
  check_writable(backup);
  // Line ends come from the target when it has any, else from the backup, else LF.
  std::string_view line_end = "\n";
  if (!backup.line_end.empty()) line_end = backup.line_end;
  if (!target.line_end.empty()) line_end = target.line_end;
  // A target without songs has no song indentation to follow, so the backup's is kept.
  const std::string_view indent = target.songs.empty() ? backup.song_indent : target.song_indent;
  const Reindenter reindenter(backup.song_indent, indent, line_end);
  std::vector<std::pair<std::size_t, std::size_t>> replacements;  // (target song, backup song)
  std::vector<std::size_t> additions;
  std::size_t size = target.text.size();
  // Kept target songs and left-out songs add nothing to the size; each addition adds its bytes
  // from lead to end plus one line end and one indent.
  for (std::size_t i = 0; i < plan.songs.size(); ++i) {
    const TrackSong& song = backup.songs[i];
    if (plan.songs[i].fate == SongFate::replace_target) replacements.emplace_back(plan.songs[i].target_song, i);
    if (plan.songs[i].fate == SongFate::add) {
      additions.push_back(i);
      size += song.end - song.lead + line_end.size() + indent.size();
    }
  }
  // Sorted by target song index, the order in which the splicing loop walks the target's text.
  std::sort(replacements.begin(), replacements.end());
  const std::string_view text = target.text;
  // size / 16 is extra room, since reindenting and escaping the added songs can make them longer
  // than counted.
  std::string out = start_output(target, size + size / 16);
  std::size_t pos = 0;
  for (const auto& [target_song, backup_song] : replacements) {
    const TrackSong& replaced = target.songs[target_song];
    out.append(text.substr(pos, replaced.start - pos));
    // The backup song, its path escaped in the target's way, takes the target song's place from
    // start to end; the target's white space before it stays.
    out += reindenter.apply(song_bytes(backup, backup.songs[backup_song], plan.songs[backup_song], target.escaping));
    pos = replaced.end;
  }
  if (!additions.empty()) {
    // insert_at is where the new songs go, before the root's end tag.
    std::size_t copy_end = target.insert_at;
    // Here insert_at lies just past "/>": the two bytes and the white space before them are
    // dropped, '>' takes their place, and after the songs a line end and the end tag close the
    // root.
    if (target.root_empty) {
      // "<VirtualDJ_Database .../>" opens up to hold the songs.
      copy_end -= 2;
      while (copy_end > pos && is_space_byte(text[copy_end - 1])) --copy_end;
    }
    out.append(text.substr(pos, copy_end - pos));
    if (target.root_empty) out.push_back('>');
    pos = target.insert_at;
    // Each added song starts on a new line at the song indentation, in backup order.
    for (std::size_t i : additions) {
      out.append(line_end);
      out.append(indent);
      out += reindenter.apply(song_bytes(backup, backup.songs[i], plan.songs[i], target.escaping));
    }
    if (target.root_empty) {
      out.append(line_end);
      out += "</" + std::string(TRACK_DATABASE_ROOT) + ">";
    }
  }
  // The rest of the target, from insert_at on, is copied unchanged.
  out.append(text.substr(pos));
  return out;
}

}  // namespace deckhort
