#pragma once

// Whether VirtualDJ is running. It rewrites settings.xml and database.xml when it exits, so a
// restore or migration made meanwhile is lost at its next exit, and a backup may catch files
// it is half-way through writing.

#include <string_view>
#include <vector>

#include "deckhort/platform/process_list.h"

namespace deckhort {

// The backup's log line while VirtualDJ runs; the backup goes on.
inline constexpr std::string_view VIRTUALDJ_RUNNING_BACKUP_NOTE =
    "Hinweis: VirtualDJ läuft. Dateien, die VirtualDJ gerade schreibt, können unvollständig gesichert werden.";

// True when a process in the list is VirtualDJ: named virtualdj.exe (Windows, or Wine) or
// VirtualDJ (macOS), in any case, by its short name or its program file.
bool is_virtualdj_running(const std::vector<platform::RunningProcess>& processes);

// The same over the system's process list.
bool is_virtualdj_running();

}  // namespace deckhort
