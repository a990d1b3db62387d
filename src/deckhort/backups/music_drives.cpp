/*
 * Finds the drive roots that hold a VirtualDJ database of their own. A DriveRootSource supplies
 * candidate roots, which are de-duplicated and then each probed on its own thread. Each probe
 * writes its outcome into a ProbeBoard shared through a shared_ptr. The scan waits once, up to the
 * timeout, then takes the finished outcomes in root order, dropping a drive already seen under the
 * same label and id, and reports unfinished roots as not answering. Finished threads are joined
 * and hanging ones detached. The remaining functions name drives, count songs and build the
 * summary line.
 */
#include "deckhort/backups/music_drives.h"

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "deckhort/backups/previous_backup.h"
#include "deckhort/base/error.h"
#include "deckhort/base/progress_text.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/file_io.h"
#include "deckhort/platform/json_file.h"
#include "deckhort/platform/vdj_paths.h"

namespace deckhort {

namespace fs = std::filesystem;

namespace {

constexpr const char* DATABASE_FILE = "database.xml";

#ifdef _WIN32
// The platform's own path-list separator; on Windows ':' appears inside drive letters, so it
// cannot separate roots there.
constexpr char ROOT_LIST_SEPARATOR = ';';
#else
constexpr char ROOT_LIST_SEPARATOR = ':';
#endif

// The error_code overload turns a missing or unreadable path into false instead of an exception.
bool is_regular_file_quietly(const fs::path& file) {
  std::error_code ec;
  return fs::is_regular_file(file, ec);
}

// What one probe found; filled on the probe's thread.
struct ProbeOutcome {
  // Written only under the board's mutex; a false value still seen after the deadline marks the
  // root as not answering.
  bool done = false;
  std::optional<MusicDrive> drive;
};

// The probes of one scan. Shared with the probe threads, so that one left running past the
// scan (a drive that hangs) still has somewhere to put its outcome.
struct ProbeBoard {
  // Guards outcomes and every done flag; finished is notified after each outcome is stored.
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<ProbeOutcome> outcomes;
};

// Gives nothing for a root that cannot be described, has no VirtualDJ/database.xml regular file,
// or whose VirtualDJ folder is the home folder. Songs are counted last, so only a real music drive
// has its database read.
std::optional<MusicDrive> probe(const fs::path& root, const DriveRootSource& source, bool count_songs) {
  std::optional<platform::DriveRoot> described = source.describe(root);
  if (!described) return std::nullopt;
  MusicDrive drive{std::move(*described)};
  // The record keeps valid UTF-8 only: a label with other bytes (a Linux mount folder's name) is
  // compared in that form, so the drive is known again from its record.
  drive.drive.label = displayable(drive.drive.label);
  drive.drive.id = displayable(drive.drive.id);
  const fs::path database = drive.vdj_folder() / DATABASE_FILE;
  if (!is_regular_file_quietly(database)) return std::nullopt;
  // Both sides go through comparable_folder_path, so the check does not depend on how either path
  // was written.
  if (source.home_vdj_folder &&
      comparable_folder_path(drive.vdj_folder()) == comparable_folder_path(*source.home_vdj_folder)) {
    return std::nullopt;
  }
  if (count_songs) drive.songs = count_database_songs(database);
  return drive;
}

// Keeps the first of each root in its original order and original spelling; the key is the
// lexically normal form, so "/media/./x" repeats "/media/x".
std::vector<fs::path> without_repeats(std::vector<fs::path> roots) {
  std::vector<fs::path> unique;
  std::set<fs::path> seen;
  for (auto& root : roots) {
    if (seen.insert(root.lexically_normal()).second) unique.push_back(std::move(root));
  }
  return unique;
}

}  // namespace

// A missing file, or one whose existence cannot be checked, lists nothing. An existing file must
// be an object with a "roots" array of non-empty strings, or an Error is thrown.
std::vector<fs::path> configured_drive_roots(const fs::path& config_file) {
  std::error_code ec;
  if (!fs::exists(config_file, ec)) return {};
  const ordered_json config = read_json_file(config_file);
  const auto roots = config.is_object() ? config.find("roots") : config.end();
  if (!config.is_object() || roots == config.end() || !roots->is_array()) {
    throw Error("Musik-Laufwerke: " + path_text(config_file) + " muss {\"roots\": [\"Ordner\", …]} enthalten.");
  }
  std::vector<fs::path> listed;
  for (const auto& root : *roots) {
    if (!root.is_string() || root.get<std::string>().empty()) {
      throw Error("Musik-Laufwerke: " + path_text(config_file) + " nennt einen Eintrag, der kein Ordner ist.");
    }
    listed.push_back(path_from_utf8(root.get<std::string>()));
  }
  return listed;
}

DriveRootSource system_drive_roots(const fs::path& config_file, const std::optional<fs::path>& home_vdj_folder) {
  if (const std::optional<std::string> only =
          VdjLookup::system().environment(std::string(MUSIC_DRIVE_ROOTS_VARIABLE))) {
    std::vector<fs::path> roots;
    std::size_t start = 0;
    // The "<=" also takes the piece after the last separator. Tracing "D:\M;;E:\" (9 bytes) gives
    // "D:\M", then skips the empty piece, then gives "E:\". A set but empty variable yields no
    // roots, so nothing is searched.
    while (start <= only->size()) {
      const std::size_t end = std::min(only->find(ROOT_LIST_SEPARATOR, start), only->size());
      if (end > start) roots.push_back(path_from_utf8(only->substr(start, end - start)));
      start = end + 1;
    }
    return listed_drive_roots(std::move(roots), home_vdj_folder);
  }
  DriveRootSource source;
  source.home_vdj_folder = home_vdj_folder;
  // The config file is read at each call of candidates, not now. Its Error leaves candidates() and
  // becomes a note in find_music_drives.
  source.candidates = [config_file, home_vdj_folder] {
    std::vector<fs::path> roots = platform::drive_root_candidates();
    if (home_vdj_folder) {
      if (std::optional<fs::path> home_root = platform::drive_root_of(*home_vdj_folder)) roots.push_back(*home_root);
    }
    for (fs::path& root : configured_drive_roots(config_file)) roots.push_back(std::move(root));
    return roots;
  };
  return source;
}

DriveRootSource listed_drive_roots(std::vector<fs::path> roots, const std::optional<fs::path>& home_vdj_folder) {
  DriveRootSource source;
  source.home_vdj_folder = home_vdj_folder;
  // The list is moved into the lambda; every call returns a copy of it.
  source.candidates = [roots = std::move(roots)] { return roots; };
  return source;
}

std::string MusicDrive::where() const { return drive.letter.empty() ? path_text(drive.root) : drive.letter; }

std::string drive_display_name(const std::string& label, const std::string& where) {
  if (label.empty()) return where;
  return label + " (" + where + ")";
}

// With no label, letter "E:" and id "1234", this gives "E_1234"; label "A:B" without an id gives
// "A_B_ohne-ID".
std::string drive_folder_name(const platform::DriveRoot& drive) {
  std::string name = !drive.label.empty()    ? drive.label
                     : !drive.letter.empty() ? drive.letter.substr(0, drive.letter.find(':'))
                                             : std::string("Laufwerk");
  name = displayable(name + "_" + (drive.id.empty() ? std::string("ohne-ID") : drive.id));
  for (char& c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || std::string_view("<>:\"/\\|?*").find(c) != std::string_view::npos) c = '_';
  }
  // Windows drops a final dot or space from a name.
  while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.back() = '_';
  return name;
}

// Letter and root are not compared, so a drive mounted somewhere new still matches.
bool same_drive(const std::string& label_a, const std::string& id_a, const std::string& label_b,
                const std::string& id_b) {
  return label_a == label_b && id_a == id_b;
}

MusicDriveScan find_music_drives(const DriveRootSource& source, std::chrono::milliseconds timeout, bool count_songs) {
  MusicDriveScan scan;
  std::vector<fs::path> roots;
  // Only deckhort::Error is caught; the scan then has no roots and carries the message as a note.
  try {
    roots = without_repeats(source.candidates());
  } catch (const Error& e) {
    scan.notes.emplace_back(e.what());
  }
  auto board = std::make_shared<ProbeBoard>();
  board->outcomes.resize(roots.size());
  std::vector<std::thread> probes;
  probes.reserve(roots.size());
  for (std::size_t i = 0; i < roots.size(); ++i) {
    // The board and the source are captured by value, so a detached probe keeps both alive after
    // the scan returns.
    probes.emplace_back([board, i, root = roots[i], source, count_songs] {
      std::optional<MusicDrive> found;
      try {
        found = probe(root, source, count_songs);
      } catch (const std::exception&) {
        found.reset();  // a drive that cannot be read holds no database we could save
      }
      const std::lock_guard lock(board->mutex);
      board->outcomes[i] = ProbeOutcome{true, std::move(found)};
      board->finished.notify_all();
    });
  }
  // One deadline for all probes: they run at once, so the scan waits at most timeout. The
  // predicate ends the wait early once every probe is done and ignores spurious wakeups.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(board->mutex);
  board->finished.wait_until(lock, deadline, [&] {
    for (const ProbeOutcome& outcome : board->outcomes) {
      if (!outcome.done) return false;
    }
    return true;
  });
  // First root wins: a later root with the same label and id is skipped.
  std::vector<std::pair<std::string, std::string>> identities;
  for (std::size_t i = 0; i < roots.size(); ++i) {
    ProbeOutcome& outcome = board->outcomes[i];
    if (!outcome.done) {
      scan.not_answering.push_back("Laufwerk antwortet nicht: " + path_text(roots[i]) + " (nicht durchsucht)");
      continue;
    }
    if (!outcome.drive) continue;
    // One drive reached under two roots (a bind mount, a root listed by hand as well) is saved once.
    const platform::DriveRoot& drive = outcome.drive->drive;
    bool repeated = false;
    for (const auto& [label, id] : identities) repeated = repeated || same_drive(label, id, drive.label, drive.id);
    if (repeated) continue;
    identities.emplace_back(drive.label, drive.id);
    scan.drives.push_back(std::move(*outcome.drive));
  }
  // The mutex is not recursive, and the loop below locks it again for each probe.
  lock.unlock();
  // A probe still waiting on its drive cannot be interrupted; it ends on its own and leaves its
  // outcome on the shared board, which it keeps alive.
  for (std::size_t i = 0; i < probes.size(); ++i) {
    // A probe finishing after its root was reported is joined here, but its outcome is not used.
    bool done = false;
    {
      const std::lock_guard check(board->mutex);
      done = board->outcomes[i].done;
    }
    if (done) {
      probes[i].join();
    } else {
      probes[i].detach();
    }
  }
  return scan;
}

std::int64_t count_database_songs(const fs::path& database) {
  std::string text;
  try {
    text = read_file_bytes(database);
  } catch (const Error&) {
    return 0;
  }
  // VirtualDJ writes one <Song ...> element per track, directly below the root.
  std::int64_t songs = 0;
  // Counts "<Song" only when followed by whitespace, '>' or '/', so "<Song/>" counts and "<Songs>"
  // does not; a "<Song" at the very end of the text is not counted.
  for (std::size_t at = text.find("<Song"); at != std::string::npos; at = text.find("<Song", at + 5)) {
    const std::size_t after = at + 5;
    if (after < text.size() && (text[after] == ' ' || text[after] == '>' || text[after] == '\t' ||
                                text[after] == '\n' || text[after] == '\r' || text[after] == '/')) {
      ++songs;
    }
  }
  return songs;
}

std::string music_drives_summary(const MusicDriveScan& scan) {
  std::string line = "Musik-Laufwerke: ";
  if (scan.drives.empty()) line += "keine gefunden";
  for (std::size_t i = 0; i < scan.drives.size(); ++i) {
    const MusicDrive& drive = scan.drives[i];
    // A drive with a letter shows as "E:\" plus its label, and a drive without one as its root
    // path; notes follow on lines of their own.
    std::string where = drive.drive.letter.empty() ? path_text(drive.drive.root) : drive.drive.letter + "\\";
    if (!drive.drive.letter.empty() && !drive.drive.label.empty()) where += " " + drive.drive.label;
    line += (i == 0 ? "" : "; ") + where + " – " + german_count(drive.songs) + " Songs";
  }
  for (const std::string& note : scan.not_answering) line += "\n" + note;
  for (const std::string& note : scan.notes) line += "\n" + note;
  return line;
}

// The pointer points into attached.drives and is valid only while that scan lives unchanged.
const MusicDrive* find_attached_drive(const MusicDriveScan& attached, const std::string& label, const std::string& id) {
  for (const MusicDrive& candidate : attached.drives) {
    if (same_drive(candidate.drive.label, candidate.drive.id, label, id)) return &candidate;
  }
  return nullptr;
}

}  // namespace deckhort
