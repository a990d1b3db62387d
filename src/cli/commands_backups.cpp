// The commands of deckhort-cli that look after existing backups: verify and prune.

#include "commands_backups.h"

#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "deckhort/backups/prune.h"
#include "deckhort/backups/verify.h"
#include "deckhort/base/size_text.h"
#include "deckhort/base/text.h"
#include "german_help.h"

namespace deckhort::cli {

namespace {

// The run finished, but found differences or could not handle everything.
constexpr int EXIT_FOUND_PROBLEMS = 4;

// Each difference becomes one object: the path and detail pass through displayable, and the
// problem appears both as its code and as its text, so a script can match on the code while a
// reader sees the text.
ordered_json differences_to_json(const VerifyResult& result) {
  ordered_json list = ordered_json::array();
  for (const VerifyDifference& d : result.differences) {
    list.push_back(ordered_json{{"path", displayable(d.path)},
                                {"problem", std::string(verify_problem_code(d.problem))},
                                {"text", std::string(verify_problem_text(d.problem))},
                                {"detail", displayable(d.detail)}});
  }
  return list;
}

// With --json, one document carries the counts, the stopped flag and the list of differences.
// Without it, each difference prints as "text: path", with the detail in parentheses only when it
// is non-empty, and the result's message comes last.
void print_verify_result(const CliContext& context, const VerifyResult& result) {
  if (context.json) {
    print_json(ordered_json{{"ok", result.ok},
                            {"message", displayable(result.message)},
                            {"checked", result.checked},
                            {"matching", result.matching},
                            {"stopped", result.stopped},
                            {"differences", differences_to_json(result)}});
    return;
  }
  for (const VerifyDifference& d : result.differences) {
    std::cout << verify_problem_text(d.problem) << ": " << displayable(d.path);
    if (!d.detail.empty()) std::cout << " (" << displayable(d.detail) << ")";
    std::cout << '\n';
  }
  std::cout << displayable(result.message) << '\n';
}

void add_verify(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("verify", "Backup mit dem Quell-Ordner oder den gespeicherten Prüfsummen vergleichen");
  auto backup = std::make_shared<std::string>();
  auto source = std::make_shared<std::string>();
  command->add_option("BACKUP_DIR", *backup, "Backup-Ordner ({Zeitstempel}_{Rechner}) oder sein VirtualDJ-Ordner")
      ->required();
  auto* source_option = command->add_option("SOURCE", *source, "Quell-Ordner; ohne ihn: gespeicherte Prüfsummen");
  // The options write into *backup and *source. The callback's shared pointers keep both strings
  // alive after add_verify returns, and context is captured by reference.
  command->callback([&context, backup, source, source_option] {
    VerifyOptions options;
    options.progress = stderr_progress();
    std::optional<std::filesystem::path> against;
    // Counting the SOURCE option tells an omitted folder apart from an empty one. Without it,
    // against stays empty and the backup is checked against its stored checksums.
    if (source_option->count() > 0) against = path_from_utf8(*source);
    const VerifyResult result = verify_backup(path_from_utf8(*backup), against, options);
    print_verify_result(context, result);
    // A failed run gives 1, a run that found any difference gives 4, and only a run where
    // everything matched gives 0. For example, ok with 3 differences leads to 4.
    context.exit_code = !result.ok ? EXIT_NOT_OK : result.all_match() ? EXIT_OK : EXIT_FOUND_PROBLEMS;
  });
}

// Only entries marked for removal carry bytes and bytes_freed; kept entries show just their name
// and reason.
ordered_json prune_entry_to_json(const PruneEntry& entry) {
  ordered_json item{{"name", displayable(entry.name)}, {"reason", entry.reason}};
  if (entry.remove) {
    item["bytes"] = entry.bytes;
    item["bytes_freed"] = entry.bytes_freed;
  }
  return item;
}

void print_prune(const CliContext& context, const PrunePlan& plan, const std::optional<PruneResult>& applied) {
  // After a real run, the summary is the message apply_prune returned. On a dry run it is a
  // sentence built from the plan's removal count and its estimated bytes_freed.
  const std::string summary =
      applied ? applied->message
              : "Würde " + std::to_string(plan.remove_count()) + " Backups löschen und " +
                    format_bytes(plan.bytes_freed) + " freigeben (Probelauf, mit --apply wirklich löschen).";
  if (context.json) {
    ordered_json kept = ordered_json::array();
    ordered_json deleted = ordered_json::array();
    // The conditional picks which array each entry goes into, so every planned entry lands in
    // exactly one of kept or deleted.
    for (const PruneEntry& entry : plan.entries) (entry.remove ? deleted : kept).push_back(prune_entry_to_json(entry));
    ordered_json failed = ordered_json::array();
    if (applied) {
      for (const auto& name : applied->failed) failed.push_back(displayable(name));
    }
    // A dry run always reports ok true and an empty failed list. bytes_freed is what was actually
    // freed once applied, and the plan's estimate otherwise.
    print_json(ordered_json{{"ok", !applied || applied->ok},
                            {"applied", applied.has_value()},
                            {"message", displayable(summary)},
                            {"bytes_freed", applied ? applied->bytes_freed : plan.bytes_freed},
                            {"kept", kept},
                            {"deleted", deleted},
                            {"failed", failed}});
    return;
  }
  for (const PruneEntry& entry : plan.entries) {
    // The padded verbs line the names up in one column.
    std::cout << (entry.remove ? "löschen   " : "behalten  ") << displayable(entry.name);
    if (entry.remove) std::cout << "  " << format_bytes(entry.bytes) << ", frei: " << format_bytes(entry.bytes_freed);
    std::cout << "  (" << entry.reason << ")\n";
  }
  std::cout << displayable(summary) << '\n';
}

void add_prune(CLI::App& app, CliContext& context) {
  auto* command = app.add_subcommand("prune", "Alte Backups nach Regeln löschen (ohne --apply nur anzeigen)");
  auto root = std::make_shared<std::string>();
  auto rules = std::make_shared<PruneRules>();
  auto apply = std::make_shared<bool>(false);
  command->add_option("BACKUPS_ROOT", *root, "Ordner mit den Backups")->required();
  // Of the rules, only --keep-last is required; all three counts must be non-negative whole
  // numbers.
  command->add_option("--keep-last", rules->keep_last, "die N neuesten Backups jedes Quell-Ordners behalten")
      ->required()
      ->check(non_negative_whole_number());
  command->add_option("--keep-daily", rules->keep_daily, "von jedem der D letzten Tage mit Backups das neueste behalten")
      ->check(non_negative_whole_number());
  command->add_option("--keep-weekly", rules->keep_weekly,
                      "von jeder der W letzten Wochen mit Backups das neueste behalten")
      ->check(non_negative_whole_number());
  command->add_flag("--include-unmarked", rules->include_unmarked,
                    "auch Backup-Ordner ohne Deckhort-Metadaten nach den Regeln löschen");
  command->add_flag("--apply", *apply, "wirklich löschen");
  command->callback([&context, root, rules, apply] {
    // The plan is always computed. Deletion happens only with --apply, and its log lines go
    // straight to stderr.
    const PrunePlan plan = plan_prune(path_from_utf8(*root), *rules);
    std::optional<PruneResult> applied;
    if (*apply) applied = apply_prune(plan, stderr_log_line());
    print_prune(context, plan, applied);
    // Only an applied run that reported not ok gives 1. A dry run, or an applied run that
    // succeeded, always gives 0, and 4 never occurs here.
    context.exit_code = applied && !applied->ok ? EXIT_NOT_OK : EXIT_OK;
  });
}

}  // namespace

void register_backups_commands(CLI::App& app, CliContext& context) {
  add_verify(app, context);
  add_prune(app, context);
}

}  // namespace deckhort::cli
