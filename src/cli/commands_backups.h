#pragma once

// The commands that look after existing backups: verify and prune.

#include <CLI/CLI.hpp>

#include "cli_common.h"

namespace deckhort::cli {

void register_backups_commands(CLI::App& app, CliContext& context);

}  // namespace deckhort::cli
