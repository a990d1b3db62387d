// flatten, diff, apply and migrate-settings: the settings.xml comparison and merge for scripts.

#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli_common.h"
#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/settings_diff/migrate_settings.h"
#include "deckhort/settings_diff/settings_diff.h"
#include "virtualdj_check.h"

namespace deckhort::cli {

namespace {

// One instance is shared by all four subcommands, and CLI11 writes each parsed option into it.
// first and second are the two positional files, which are the source and target or the backup and
// target depending on the command. rules and keys are the optional --rules and the repeated --key
// values. force is set by --force.
struct SettingsArgs {
  std::string first;
  std::string second;
  std::string rules;
  std::vector<std::string> keys;
  bool force = false;
};

// In JSON mode the output is a single object with one member per identity key, each holding its
// path and value. Otherwise each entry is printed as one tab-separated line, passed through
// displayable.
void print_flat(const CliContext& context, const FlatMap& map) {
  if (context.json) {
    ordered_json out = ordered_json::object();
    for (const auto& [key, entry] : map) out[key] = ordered_json{{"path", entry.path}, {"value", entry.value}};
    print_json(out);
    return;
  }
  for (const auto& [key, entry] : map) std::cout << displayable(key) << '\t' << displayable(entry.value) << '\n';
}

// The JSON array keeps the order in which diff_settings returned the items, and each element
// carries all six fields.
void print_diffs(const CliContext& context, const std::vector<DiffItem>& items) {
  if (context.json) {
    ordered_json out = ordered_json::array();
    for (const DiffItem& item : items) {
      out.push_back(ordered_json{{"key", item.key},
                                 {"path", item.path},
                                 {"a_value", item.a_value},
                                 {"b_value", item.b_value},
                                 {"category", item.category},
                                 {"selected", item.selected}});
    }
    print_json(out);
    return;
  }
  // One line per key: selection (1/0), category, key, backup value, target value.
  for (const DiffItem& item : items) {
    // selected is printed as the character '1' or '0', so a script can split each line on tabs and
    // read the first column as a flag.
    std::cout << (item.selected ? '1' : '0') << '\t' << item.category << '\t' << displayable(item.key) << '\t'
              << displayable(item.a_value) << '\t' << displayable(item.b_value) << '\n';
  }
}

// A damaged, missing or unreadable settings.xml (or one that is not a regular file) is refused
// input, and a full drive is an expected failure: ok false, exit 1, as every other refusal.
template <typename Command>
void refusing_bad_input(CliContext& context, Command command) {
  // Only deckhort's Error is turned into a failed result with exit status 1. Any other exception
  // goes on to main, which prints it on stderr and returns the error status.
  try {
    command();
  } catch (const Error& e) {
    context.exit_code = print_result(context, Result::failure(e.what()));
  }
}

}  // namespace

void register_settings_commands(CLI::App& app, CliContext& context) {
  // The shared_ptr is captured by value in every callback. This keeps the arguments alive after
  // this function returns, because the callbacks only run later, during app.parse.
  auto args = std::make_shared<SettingsArgs>();

  CLI::App* flatten = app.add_subcommand("flatten", "settings.xml als Identitäts-Keys mit Werten ausgeben");
  flatten->add_option("SETTINGS_XML", args->first, "settings.xml")->required();
  // context is captured by reference, so it must outlive parsing. In run it is a local that lives
  // beside the app.
  flatten->callback([&context, args] {
    refusing_bad_input(context, [&] { print_flat(context, flatten_settings_xml(path_from_utf8(args->first))); });
  });

  CLI::App* diff = app.add_subcommand("diff", "Unterschiede zweier settings.xml klassifiziert ausgeben");
  diff->add_option("A_XML", args->first, "settings.xml des Backups (Quelle)")->required();
  diff->add_option("B_XML", args->second, "settings.xml des Ziels")->required();
  diff->add_option("--rules", args->rules, "Regeldatei (Vorgabe: die mitgelieferte settings_rules.json)");
  diff->callback([&context, args] {
    // The rules path is resolved outside refusing_bad_input. An empty --rules means the shipped
    // rules file.
    const std::filesystem::path rules = args->rules.empty() ? shipped_rules_path() : path_from_utf8(args->rules);
    refusing_bad_input(context, [&] {
      print_diffs(context, diff_settings(path_from_utf8(args->first), path_from_utf8(args->second), rules));
    });
  });

  CLI::App* apply = app.add_subcommand("apply", "Ausgewählte Keys aus einer settings.xml in eine andere übernehmen");
  apply->add_option("SOURCE_XML", args->first, "settings.xml, aus der übernommen wird")->required();
  apply->add_option("TARGET_XML", args->second, "settings.xml, die geändert wird (mit .bak-Kopie)")->required();
  // --key may be repeated, and each occurrence appends one entry to keys. apply needs at least
  // one.
  apply->add_option("--key", args->keys, "Identitäts-Key (mehrfach möglich)")->required();
  add_force_flag(*apply, args->force);
  apply->callback([&context, args] {
    // The checks run in order: a running VirtualDJ, then the target's write refusal, then the
    // merge. Each refusal returns before anything is written.
    if (refused_while_virtualdj_runs(context, args->force)) return;
    const std::filesystem::path target = path_from_utf8(args->second);
    // A present optional holds the German reason why the target may not be written, and it is
    // printed as a failed result.
    if (const std::optional<std::string> refusal = settings_write_refusal(target)) {
      context.exit_code = print_result(context, Result::failure(*refusal));
      return;
    }
    try {
      merge_selected(path_from_utf8(args->first), target, args->keys);
    } catch (const Error& e) {
      // A failed merge is reported through settings_not_changed_message rather than the bare error
      // text.
      context.exit_code = print_result(context, Result::failure(settings_not_changed_message(e)));
      return;
    }
    if (context.json) {
      print_json(ordered_json{{"ok", true}});
    } else {
      // The count is the number of --key arguments given, so a key passed twice is counted twice.
      std::cout << "settings.xml aktualisiert: " << args->keys.size() << " Keys ausgewählt\n";
    }
  });

  CLI::App* migrate = app.add_subcommand("migrate-settings", "settings.xml eines Backups in das Ziel migrieren");
  migrate->add_option("BACKUP_XML", args->first, "settings.xml im Backup")->required();
  migrate->add_option("TARGET_XML", args->second, "settings.xml im VirtualDJ-Ordner")->required();
  // Without --key the vector is empty, and it is still passed inside an engaged optional.
  migrate->add_option("--key", args->keys, "Identitäts-Key (mehrfach möglich; ohne: automatische Auswahl)");
  add_force_flag(*migrate, args->force);
  migrate->callback([&context, args] {
    if (refused_while_virtualdj_runs(context, args->force)) return;
    // This call is not wrapped in refusing_bad_input. The Result it returns alone decides the
    // output and, through print_result, the exit status.
    const Result result = migrate_settings_xml(path_from_utf8(args->first), path_from_utf8(args->second),
                                               std::optional<std::vector<std::string>>(args->keys));
    context.exit_code = print_result(context, result);
  });
}

}  // namespace deckhort::cli
