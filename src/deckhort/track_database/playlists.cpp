/*
 * Rewrites the song paths in .m3u and .m3u8 playlists below given folders with the same remap
 * rules as the database. remap_playlists builds one remapper and one timestamp for the run;
 * remap_folder lists each folder's playlists recursively, reads each and hands its bytes to
 * remap_playlist, which changes path lines only and keeps comments, line ends and the file's
 * encoding. A file with a changed path that the user may write is first copied into the folder's
 * OldVersionsFolder and then replaced atomically. Failures to list, read or write are recorded in
 * the report and the run goes on with the next file.
 */
#include "deckhort/track_database/playlists.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/error_codes.h"
#include "deckhort/platform/file_attributes.h"
#include "deckhort/platform/file_io.h"
#include "deckhort/track_database/old_versions_folder.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

using namespace std::string_view_literals;

// Windows-1252 at 0x80..0x9F; the five bytes it leaves undefined stand for the C1 controls of
// the same value, as Windows reads them.
constexpr std::array<char32_t, 32> CP1252_HIGH = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 on become the code point of the same value; only 0x80 to 0x9F go
// through the table. Every byte yields one character, so any byte string converts.
std::string cp1252_to_utf8(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    append_utf8(out, byte >= 0x80 && byte <= 0x9F ? CP1252_HIGH[byte - 0x80] : char32_t{byte});
  }
  return out;
}

// Absent when a character has no Windows-1252 byte.
std::optional<std::string> utf8_to_cp1252(std::string_view text) {
  // A table character becomes 0x80 plus its position, ASCII and 0xA0 to 0xFF become the byte of
  // the same value, and any other character makes the whole path unencodable.
  std::string out;
  for (char32_t c : utf8_to_u32(text)) {
    const auto high = std::find(CP1252_HIGH.begin(), CP1252_HIGH.end(), c);
    if (high != CP1252_HIGH.end()) {
      out.push_back(static_cast<char>(0x80 + (high - CP1252_HIGH.begin())));
    } else if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
      out.push_back(static_cast<char>(c));
    } else {
      return std::nullopt;
    }
  }
  return out;
}

// Lines starting with '#' are comments and empty lines are skipped; every other line is taken as a
// path.
bool is_path_line(std::string_view line) { return !line.empty() && line.front() != '#'; }

std::string lower_extension(const fs::path& file) {
  std::string extension = path_text(file.extension());
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
  return extension;
}

// The extension compares case-insensitively in ASCII, so "Set.M3U" counts.
bool is_playlist(const fs::path& file) { return lower_extension(file) == ".m3u" || lower_extension(file) == ".m3u8"; }

void note_failure(PlaylistsReport& report, const LogLineFn& log_line, std::string code, const fs::path& path,
                  std::string reason) {
  if (log_line) log_line("SKIP[" + code + "] " + reason);
  report.failures.push_back(PlaylistFailure{std::move(code), path, std::move(reason)});
}

void note_unlisted(PlaylistsReport& report, const LogLineFn& log_line, const fs::path& folder,
                   const std::error_code& error) {
  note_failure(
      report, log_line, "LIST_FAIL", folder,
      "Playlist-Ordner nicht lesbar: " + path_text(folder) + " (" + platform::failure_reason_text(error) + ")");
}

// The playlists of one folder and, folder by folder, of those below it. A link to a playlist
// counts as the playlist; a link to a folder is not followed (a loop cannot hang the run).
void collect_playlists(const fs::path& folder, std::vector<fs::path>& files, PlaylistsReport& report,
                       const LogLineFn& log_line) {
  // Listing stops at the first error; entries already read are kept and the error is reported once
  // for the folder.
  std::error_code error;
  std::vector<fs::path> folders;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code ignored;
    // A link to a folder is not taken as a folder here, and old-versions folders are skipped so
    // copies from earlier runs are never rewritten.
    if (!it->is_symlink(ignored) && it->is_directory(ignored)) {
      if (!is_old_versions_folder(it->path())) folders.push_back(it->path());
    } else if (it->is_regular_file(ignored) && is_playlist(it->path())) {
      files.push_back(it->path());
    }
  }
  if (error) note_unlisted(report, log_line, folder, error);
  // Subfolders are visited after all of the folder's own entries.
  for (const fs::path& below : folders) collect_playlists(below, files, report, log_line);
}

std::vector<fs::path> playlists_below(const fs::path& folder, PlaylistsReport& report, const LogLineFn& log_line) {
  std::vector<fs::path> files;
  std::error_code error;
  const fs::file_status status = fs::status(folder, error);
  // A folder that does not exist yields no playlists and no failure; anything else that is not a
  // folder is reported as LIST_FAIL.
  if (status.type() == fs::file_type::not_found) return files;
  if (error || status.type() != fs::file_type::directory) {
    note_unlisted(report, log_line, folder, error ? error : std::make_error_code(std::errc::not_a_directory));
    return files;
  }
  collect_playlists(folder, files, report, log_line);
  // Sorting the paths gives the same order of processing and logging on every run.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace

PlaylistRemap remap_playlist(std::string_view bytes, bool named_m3u8, const PathRemapper& remapper) {
  // UTF-8 when there is a byte order mark, the file is named .m3u8 or its bytes are valid UTF-8;
  // Windows-1252 otherwise.
  const bool bom = bytes.starts_with("\xEF\xBB\xBF"sv);
  const bool utf8 = bom || named_m3u8 || is_valid_utf8(bytes);
  PlaylistRemap result;
  result.bytes.reserve(bytes.size() + bytes.size() / 8);
  std::size_t pos = 0;
  // The byte order mark is copied and skipped so that it does not become part of the first line's
  // path.
  if (bom) {
    result.bytes.append(bytes.substr(0, 3));
    pos = 3;
  }
  while (pos < bytes.size()) {
    // Each line splits into its content and its line end (LF, CR LF, or none at the file's end),
    // and the end is copied back unchanged.
    std::size_t end = std::min(bytes.find('\n', pos), bytes.size());
    std::size_t content_end = end > pos && bytes[end - 1] == '\r' ? end - 1 : end;
    const std::string_view line = bytes.substr(pos, content_end - pos);
    std::optional<std::string> replaced;
    if (is_path_line(line)) {
      const std::string path = utf8 ? std::string(line) : cp1252_to_utf8(line);
      // A path the rules match but leave as it was counts neither as changed nor as not encodable.
      if (const auto mapped = remapper.remap(path); mapped && mapped->path != path) {
        replaced = utf8 ? std::optional<std::string>(mapped->path) : utf8_to_cp1252(mapped->path);
        // In Windows-1252 a new path with a character that has no byte keeps the old line and
        // counts as not encodable.
        ++(replaced ? result.changed : result.not_encodable);
      }
    }
    result.bytes.append(replaced ? std::string_view(*replaced) : line);
    // Example: "a" CR LF gives content "a", and the bytes from content_end to end + 1 add the CR
    // LF back; a last line without LF adds nothing here.
    result.bytes.append(bytes.substr(content_end, std::min(end + 1, bytes.size()) - content_end));
    pos = end + 1;
  }
  return result;
}

namespace {

// The playlists below one folder, their old versions kept in the folder's own run folder.
void remap_folder(const fs::path& folder, const PathRemapper& remapper, bool dry_run, const LogLineFn& log_line,
                  std::chrono::system_clock::time_point now, PlaylistsReport& report) {
  // The run folder is made only by the first keep, so a folder without changed playlists gets
  // none.
  OldVersionsFolder old_versions(folder, now);
  for (const fs::path& file : playlists_below(folder, report, log_line)) {
    ++report.files;
    std::string bytes;
    try {
      bytes = read_file_bytes(file);
    } catch (const Error& e) {
      note_failure(report, log_line, "READ_FAIL", file,
                   "Playlist nicht lesbar, nicht angepasst: " + std::string(e.what()));
      continue;
    }
    const PlaylistRemap remapped = remap_playlist(bytes, lower_extension(file) == ".m3u8", remapper);
    report.not_encodable += remapped.not_encodable;
    if (remapped.not_encodable > 0 && log_line) {
      log_line("Playlist " + displayable(path_text(file)) + ": " + std::to_string(remapped.not_encodable) +
               " Pfade passen nicht in die Zeichenkodierung der Datei und bleiben unverändert");
    }
    // A playlist with nothing to change is never written, so its bytes and times stay.
    if (remapped.changed == 0) continue;
    // Checked before dry_run, so a preview counts read-only playlists the way a real run does.
    if (!platform::user_may_write(file)) {
      ++report.read_only;
      if (log_line) log_line("Playlist schreibgeschützt, nicht angepasst: " + displayable(path_text(file)));
      continue;
    }
    if (dry_run) {
      ++report.files_changed;
      report.paths_changed += remapped.changed;
      continue;
    }
    try {
      // The old version is kept first; when that throws, the playlist is not written.
      report.old_versions.push_back(old_versions.keep(file, bytes));
      write_file_atomically(file, remapped.bytes);
    } catch (const Error& e) {
      note_failure(report, log_line, "WRITE_FAIL", file,
                   "Playlist nicht geschrieben, unverändert: " + std::string(e.what()));
      continue;
    }
    ++report.files_changed;
    report.paths_changed += remapped.changed;
    if (log_line) {
      log_line("Playlist angepasst: " + displayable(path_text(file)) + " (" + std::to_string(remapped.changed) +
               " Pfade)");
    }
  }
}

}  // namespace

PlaylistsReport remap_playlists(const std::vector<fs::path>& folders, const std::vector<RemapRule>& rules, bool dry_run,
                                const LogLineFn& log_line) {
  const PathRemapper remapper(rules);
  // One timestamp for all folders, so every run folder of this run has the same name.
  const auto now = std::chrono::system_clock::now();
  PlaylistsReport report;
  for (const fs::path& folder : folders) remap_folder(folder, remapper, dry_run, log_line, now, report);
  return report;
}

}  // namespace deckhort
