/*
 * Lets commands that replace VirtualDJ's files refuse to run while it is open unless --force is
 * given. A backup only prints a note on stderr.
 */
#include "virtualdj_check.h"

#include <string>

#include "deckhort/platform/vdj_running.h"

namespace deckhort::cli {

void add_force_flag(CLI::App& command, bool& force) {
  command.add_flag("--force", force, "auch fortfahren, wenn VirtualDJ läuft");
}

bool refused_while_virtualdj_runs(CliContext& context, bool force) {
  if (force || !is_virtualdj_running()) return false;
  context.exit_code = print_result(
      context, Result::failure("VirtualDJ läuft noch. Bitte VirtualDJ zuerst beenden oder --force angeben."));
  return true;
}

void note_when_virtualdj_runs() {
  if (is_virtualdj_running()) stderr_log_line()(std::string(VIRTUALDJ_RUNNING_BACKUP_NOTE));
}

}  // namespace deckhort::cli
