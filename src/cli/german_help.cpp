/*
 * Puts CLI11's help and error texts into German. use_german_texts installs a formatter whose
 * labels come from a fixed table, a shared option group, German help and version flags, and a
 * failure handler. When parsing fails, the handler passes CLI11's English message through
 * german_usage_error, which tries a list of regular expressions in order and rewrites the first
 * one that matches the whole message. group_help_flags_in_german must run after every subcommand
 * exists, because each subcommand creates its help flag before it takes over the group.
 */
#include "german_help.h"

#include <array>
#include <regex>
#include <utility>

namespace deckhort::cli {

namespace {

// The same group name is used for option defaults and for every subcommand's help flag, so all of
// them appear under one heading.
constexpr char OPTION_GROUP[] = "Optionen";

// The labels CLI11's formatter looks up; the type names are those of the options it shows.
constexpr std::array<std::pair<const char*, const char*>, 11> LABELS{{
    {"Usage", "Aufruf"},
    {"OPTIONS", "OPTIONEN"},
    {"SUBCOMMAND", "BEFEHL"},
    {"SUBCOMMANDS", "BEFEHLE"},
    {"Positionals", "Argumente"},
    {"REQUIRED", "PFLICHT"},
    {"Env", "Umgebung"},
    {"Needs", "braucht"},
    {"Excludes", "schließt aus"},
    {"INT", "ZAHL"},
    {"UINT", "ZAHL"},
}};

// CLI11's English usage errors, as far as this program can meet them, with their German form.
struct Translation {
  // The pattern must match the whole English message, because german_usage_error uses regex_match.
  std::regex english;
  const char* german;
};

// The table is built and its patterns compiled once, on the first call, and then reused.
const std::vector<Translation>& translations() {
  static const std::vector<Translation> table = [] {
    // The first matching row wins, so specific rows must precede general ones. For example, "A
    // subcommand is required" comes before "(.+) is required", which would otherwise turn it into
    // "A subcommand fehlt".
    const std::pair<const char*, const char*> rows[] = {
        {"A subcommand is required", "Ein Befehl fehlt"},
        {"Requires at least (\\d+) subcommands", "Mindestens $1 Befehle fehlen"},
        {"(.+) is required", "$1 fehlt"},
        {"The following argument was not expected: (.*)", "Unerwartetes Argument: $1"},
        {"The following arguments were not expected: (.*)", "Unerwartete Argumente: $1"},
        {"Could not convert: (.+) = (.*)", "$1: „$2“ ist kein gültiger Wert"},
        {"The value (.*) is not an allowed value for (.+)", "$2: „$1“ ist kein erlaubter Wert"},
        {"Expected exactly (\\d+) arguments to (.+), got (\\d+)", "$2 erwartet genau $1 Werte, nicht $3"},
        {"Expected at least (\\d+) arguments to (.+), got (\\d+)", "$2 erwartet mindestens $1 Werte, nicht $3"},
        {"(.+): (\\d+) required .* missing", "$1: Wert fehlt"},
        {"(.+): too many inputs for a flag", "$1: ein Schalter nimmt keinen Wert"},
        {"(.+): Should be true/false or a number", "$1: erwartet true/false oder eine Zahl"},
        {"(.+) requires (.+)", "$1 braucht $2"},
        {"(.+) excludes (.+)", "$1 schließt $2 aus"},
    };
    std::vector<Translation> out;
    for (const auto& [english, german] : rows) out.push_back({std::regex(english), german});
    return out;
  }();
  return table;
}

class GermanFormatter : public CLI::Formatter {
 public:
  GermanFormatter() {
    for (const auto& [english, german] : LABELS) label(english, german);
  }
};

std::string failure_message(const CLI::App* app, const CLI::Error& error) {
  std::string text = german_usage_error(error.what()) + "\n";
  if (const CLI::Option* help = app->get_help_ptr()) text += "Mehr dazu mit " + help->get_name() + ".\n";
  return text;
}

}  // namespace

std::string german_usage_error(const std::string& english) {
  for (const Translation& row : translations()) {
    // Because the pattern spans the whole message, regex_replace swaps the entire text for the
    // German form, with $1 and $2 replaced by the captured groups. For example, "Could not
    // convert: --x = abc" becomes "--x: „abc“ ist kein gültiger Wert".
    if (std::regex_match(english, row.english)) return std::regex_replace(english, row.english, row.german);
  }
  return english;
}

CLI::Validator non_negative_whole_number() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        // Only the ASCII digits 0 to 9 are accepted, with no sign and no limit on length. An empty
        // string is refused.
        const bool digits = !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
        // An empty string returned means the value is valid. Anything else is the error text CLI11
        // shows.
        return digits ? "" : "„" + text + "“ ist keine ganze Zahl ab 0";
      },
      std::string());
}

void use_german_texts(CLI::App& app, const std::string& version) {
  app.formatter(std::make_shared<GermanFormatter>());
  app.option_defaults()->group(OPTION_GROUP);
  app.group("Befehle");
  app.set_help_flag("-h,--help", "Diese Hilfe zeigen und beenden");
  app.set_version_flag("--version", version, "Versionsnummer zeigen und beenden");
  app.failure_message(failure_message);
}

void group_help_flags_in_german(CLI::App& app) {
  // An empty filter returns every subcommand, and the recursion also reaches subcommands nested
  // deeper.
  for (CLI::App* sub : app.get_subcommands({})) {
    if (CLI::Option* help = sub->get_help_ptr()) help->group(OPTION_GROUP);
    group_help_flags_in_german(*sub);
  }
}

}  // namespace deckhort::cli
