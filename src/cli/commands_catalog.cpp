// The options catalog commands of deckhort-cli: parse a saved page, update a catalog file,
// show a catalog file.

#include <iostream>
#include <memory>
#include <string>

#include "cli_common.h"
#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/options_catalog/http.h"
#include "deckhort/options_catalog/json_form.h"
#include "deckhort/options_catalog/options_catalog.h"
#include "deckhort/options_catalog/parser_internal.h"
#include "deckhort/platform/file_io.h"

namespace deckhort::cli {

namespace {

void print_catalog_lines(const CatalogMap& catalog) {
  for (const auto& [key, entry] : catalog) {
    std::cout << displayable(key) << " [" << displayable(entry.section) << "]";
    if (!entry.description.empty()) std::cout << ": " << displayable(entry.description);
    std::cout << '\n';
  }
}

// A file that is missing, not a regular file or damaged is refused input: ok false, exit 1.
void refuse(CliContext& context, const Error& failure) {
  context.exit_code = print_result(context, Result::failure(failure.what()));
}

void add_parse(CLI::App& catalog, CliContext& context) {
  auto* command = catalog.add_subcommand("parse", "Gespeicherte Optionsliste (HTML) auslesen");
  auto file = std::make_shared<std::string>();
  command->add_option("HTML_FILE", *file, "HTML-Datei der Optionsliste")->required();
  command->callback([&context, file] {
    CatalogMap parsed;
    try {
      // Read exactly as a downloaded body: UTF-8, else Latin-1; either way valid UTF-8 after.
      parsed = parse_options_catalog_from_valid_utf8(
          catalog_internal::decode_page_bytes(read_file_bytes(path_from_utf8(*file))));
    } catch (const Error& e) {
      refuse(context, e);
      return;
    }
    if (context.json) {
      std::cout << catalog_keys_to_json_text(parsed);
    } else {
      print_catalog_lines(parsed);
      std::cout << parsed.size() << " Keys gefunden\n";
    }
  });
}

void add_update(CLI::App& catalog, CliContext& context) {
  auto* command = catalog.add_subcommand("update", "Options-Katalog aus der Optionsliste von VirtualDJ aktualisieren");
  auto file = std::make_shared<std::string>();
  auto url = std::make_shared<std::string>(DEFAULT_CATALOG_URL);
  command->add_option("CATALOG", *file, "Katalogdatei (options_catalog.json)")->required();
  command->add_option("--url", *url, "Adresse der Optionsliste");
  command->callback([&context, file, url] {
    CatalogMap saved;
    try {
      saved = update_catalog(path_from_utf8(*file), *url);
    } catch (const Error& e) {
      // Its failures are expected ones (no connection, a page that changed, a folder that
      // cannot be written): the old catalog stays, and a script reads a result.
      refuse(context, e);
      return;
    }
    if (context.json) {
      std::cout << catalog_keys_to_json_text(saved);
    } else {
      std::cout << "Options-Katalog aktualisiert: " << saved.size() << " Keys\n";
    }
  });
}

void add_show(CLI::App& catalog, CliContext& context) {
  auto* command = catalog.add_subcommand("show", "Options-Katalog anzeigen");
  auto file = std::make_shared<std::string>();
  command->add_option("CATALOG", *file, "Katalogdatei (options_catalog.json)")->required();
  command->callback([&context, file] {
    const std::filesystem::path path = path_from_utf8(*file);
    CatalogSnapshot snapshot;
    CatalogMap stored;
    try {
      snapshot = load_catalog_snapshot(path);
      stored = load_catalog(path);
    } catch (const Error& e) {
      refuse(context, e);
      return;
    }
    if (context.json) {
      ordered_json document = ordered_json::object();
      document["generated_at"] = snapshot.generated_at ? ordered_json(*snapshot.generated_at) : ordered_json(nullptr);
      document["key_count"] = snapshot.key_count;
      document["keys"] = catalog_keys_to_json(stored);
      print_json(document);
    } else {
      std::cout << "Stand: " << displayable(snapshot.generated_at.value_or("kein lokaler Stand")) << ", "
                << snapshot.key_count << " Keys\n";
      print_catalog_lines(stored);
    }
  });
}

}  // namespace

void register_catalog_commands(CLI::App& app, CliContext& context) {
  auto* catalog = app.add_subcommand("catalog", "Options-Katalog: Optionsliste auslesen, aktualisieren, anzeigen");
  catalog->require_subcommand(1);
  add_parse(*catalog, context);
  add_update(*catalog, context);
  add_show(*catalog, context);
}

}  // namespace deckhort::cli
