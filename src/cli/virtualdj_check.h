#pragma once

// VirtualDJ rewrites settings.xml and database.xml when it exits: a restore, migration, apply
// or database rewrite made while it runs is lost at its next exit, so those commands refuse
// unless --force is given; a backup only notes it.

#include <CLI/CLI.hpp>

#include "cli_common.h"

namespace deckhort::cli {

// Adds --force to a command that replaces files VirtualDJ rewrites.
void add_force_flag(CLI::App& command, bool& force);

// While VirtualDJ runs and without `force`: prints the refusal as a failed result, sets exit
// status 1 and returns true.
bool refused_while_virtualdj_runs(CliContext& context, bool force);

// While VirtualDJ runs: the backup's note on stderr.
void note_when_virtualdj_runs();

}  // namespace deckhort::cli
