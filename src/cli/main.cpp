// deckhort-cli: the library's operations for scripts, scheduled backups and black-box tests.

#include <exception>
#include <iostream>

#include "cli_common.h"
#include "commands_backups.h"
#include "deckhort/base/text.h"
#include "deckhort/base/version.h"

int main(int argc, char** argv) {
  using namespace deckhort::cli;
  CLI::App app{"Deckhort: Sicherung, Migration und Wiederherstellung des VirtualDJ-Ordners", "deckhort-cli"};
  app.set_version_flag("--version", deckhort::VERSION);
  app.require_subcommand(1);
  CliContext context;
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
  register_offsite_commands(app, context);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? EXIT_OK : EXIT_USAGE;
  } catch (const std::exception& e) {
    std::cerr << deckhort::displayable(e.what()) << '\n';
    return EXIT_ERROR;
  }
  return context.exit_code;
}
