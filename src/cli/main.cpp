// deckhort-cli: the library's operations for scripts, scheduled backups and black-box tests.

#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "cli_common.h"
#include "commands_backups.h"
#include "console_output.h"
#include "deckhort/base/text.h"
#include "deckhort/base/version.h"
#include "deckhort/platform/command_line.h"
#include "german_help.h"

namespace {

// Builds the parser, registers every command group, and parses. The chosen command's callback runs
// inside app.parse and sets context.exit_code, which is returned afterwards.
int run(const std::vector<std::string>& arguments) {
  using namespace deckhort::cli;
  CLI::App app{"Deckhort: Sicherung, Migration und Wiederherstellung des VirtualDJ-Ordners", "deckhort-cli"};
  use_german_texts(app, deckhort::VERSION);
  // Exactly one subcommand must be given.
  app.require_subcommand(1);
  CliContext context;
  // --json is a top-level flag, so it comes before the subcommand and applies to every command.
  app.add_flag("--json", context.json, "Ergebnis als JSON-Dokument ausgeben");
  app.footer(
      "Exit-Status:\n"
      "  0  erledigt\n"
      "  1  Vorgang nicht ausgeführt (Ergebnis ok: false)\n"
      "  2  Aufruf fehlerhaft\n"
      "  3  unerwarteter Fehler (Meldung auf stderr)\n"
      "  4  erledigt, aber Dateien übersprungen oder durch SIGINT/SIGTERM abgebrochen");
  register_file_commands(app, context);
  register_catalog_commands(app, context);
  register_settings_commands(app, context);
  register_backups_commands(app, context);
  register_database_commands(app, context);
  register_migrate_command(app, context);
  group_help_flags_in_german(app);
  // argv points into the strings of arguments, which must stay unchanged until parsing ends.
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help, version or error text. A zero code, as for help and version, means
    // success, and anything else is a usage error.
    const int code = app.exit(e);
    return code == 0 ? EXIT_OK : EXIT_USAGE;
  }
  return context.exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  // Streams are rerouted before anything is written, so all output goes through the console path
  // where one applies.
  deckhort::cli::route_console_output();
  try {
    // Every argument as UTF-8 from here on; on Windows read from the UTF-16 command line.
    return run(deckhort::platform::command_line_arguments(argc, argv));
  } catch (const std::exception& e) {
    std::cerr << deckhort::displayable(e.what()) << '\n';
    return deckhort::cli::EXIT_ERROR;
  }
}
