#include "cli_common.h"

namespace deckhort::cli {

void register_catalog_commands(CLI::App& /*app*/, CliContext& /*context*/) {}

}  // namespace deckhort::cli
