// deckhort-cli speaks German throughout: CLI11's own headings, flags and usage errors included.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

using test::cli;

// The commands listed under "Befehle:" in a help text.
std::vector<std::string> commands_in(const std::string& help) {
  std::vector<std::string> commands;
  std::istringstream lines(help);
  bool listing = false;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == "Befehle:") {
      listing = true;
    } else if (listing && line.starts_with("  ") && line[2] != ' ') {
      commands.push_back(line.substr(2, line.find(' ', 2) - 2));
    } else {
      listing = false;
    }
  }
  return commands;
}

// Every help text of the program, the sub-commands' of sub-commands included, is German.
TEST(GermanTextsCli, EveryHelpHasGermanHeadingsAndNoneOfCli11sEnglishTexts) {
  std::vector<std::vector<std::string>> pending{{}};
  int helps = 0;
  while (!pending.empty()) {
    std::vector<std::string> command = pending.back();
    pending.pop_back();
    std::vector<std::string> args = command;
    args.push_back("--help");
    const auto help = cli(args);
    ASSERT_EQ(help.exit_code, 0) << help.err;
    SCOPED_TRACE(help.out);
    ++helps;
    EXPECT_NE(help.out.find("Aufruf: deckhort-cli"), std::string::npos);
    EXPECT_NE(help.out.find("Optionen:\n  -h,--help                   Diese Hilfe zeigen und beenden"),
              std::string::npos);
    for (const char* english : {"Usage:", "Options:", "[OPTIONS]", "Positionals:", "Subcommands:", "SUBCOMMAND",
                                "REQUIRED", "Print this help", "Display program version", " INT", " FLOAT"}) {
      EXPECT_EQ(help.out.find(english), std::string::npos) << english;
    }
    for (const std::string& sub : commands_in(help.out)) {
      std::vector<std::string> deeper = command;
      deeper.push_back(sub);
      pending.push_back(deeper);
    }
  }
  EXPECT_GT(helps, 15);

  const auto top = cli({"--help"});
  EXPECT_NE(top.out.find("Aufruf: deckhort-cli [OPTIONEN] BEFEHL\n"), std::string::npos) << top.out;
  EXPECT_NE(top.out.find("  --version                   Versionsnummer zeigen und beenden\n"), std::string::npos);
  const auto prune = cli({"prune", "--help"});
  EXPECT_NE(prune.out.find("Argumente:\n  BACKUPS_ROOT TEXT PFLICHT   Ordner mit den Backups\n"), std::string::npos);
  EXPECT_NE(prune.out.find("  --keep-last ZAHL PFLICHT    "), std::string::npos) << prune.out;
}

TEST(GermanTextsCli, UsageErrorsAreGermanWithExitStatusTwo) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases{
      {{}, "Ein Befehl fehlt"},
      {{"sichern"}, "Ein Befehl fehlt"},
      {{"backup"}, "SRC fehlt"},
      {{"size", "a", "b"}, "Unerwartetes Argument: b"},
      {{"prune", "x", "--keep-last", "zwei"}, "--keep-last: „zwei“ ist keine ganze Zahl ab 0"},
      {{"prune", "x", "--keep-last", "-1"}, "--keep-last: „-1“ ist keine ganze Zahl ab 0"},
      {{"prune", "x", "--keep-last", "99999999999999999999"},
       "--keep-last: „99999999999999999999“ ist kein gültiger Wert"},
      {{"prune", "x"}, "--keep-last fehlt"},
      {{"database", "remap", "db.xml", "--map"}, "--map: Wert fehlt"},
      {{"database", "remap", "db.xml", "--map", "C:\\Music"}, "--map: erwartet ALT=NEU"},
      {{"--json=ja", "size", "x"}, "--json: „ja“ ist kein gültiger Wert"},
  };
  for (const Case& c : cases) {
    const auto run = cli(c.args);
    EXPECT_EQ(run.exit_code, 2) << c.message;
    std::string err = run.err;
    std::erase(err, '\r');
    EXPECT_EQ(err, c.message + "\nMehr dazu mit --help.\n");
    EXPECT_EQ(run.out, "") << c.message;
  }
}

}  // namespace
}  // namespace deckhort
