#pragma once

// What the window says at the end of a backup, restore or migration whose copy left files out:
// the first result line of its log and an error box a DJ cannot miss. A run stopped by the user
// says "Abgebrochen: …" instead, and files an add-only migration leaves because the target
// already has them are no failure.

#include <cstdint>
#include <optional>
#include <string>

#include <QString>

#include "deckhort/base/result.h"

namespace deckhort::app {

enum class RunKind { backup, restore, migration };

// Files the run should have written but skipped (copy failures, folders it could not list).
std::int64_t files_left_out(const CopyStats& stats);

// "Wiederherstellung unvollständig: 0 von 309 Dateien zurückgespielt." (also "Sicherung …
// gesichert.", "Migration … übernommen."); nothing for a stopped run or one that left nothing out.
std::optional<std::string> incomplete_line(RunKind kind, const CopyStats& stats);

// The result message with its first line ("Restore abgeschlossen.", "Backup abgeschlossen: …")
// replaced by the incomplete line when there is one.
std::string result_lines(const std::string& message, const std::optional<std::string>& incomplete);

// The box's text: the line and "Details im Protokoll.".
QString incomplete_box_text(const std::string& line);

}  // namespace deckhort::app
