// The child-process seam restic runs through, with deckhort-cli as the child (it is there on
// every system, Windows under Wine included): arguments reach it unchanged whatever characters
// they hold, its output arrives line by line, its exit status comes back.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/child_process.h"
#include "deckhort/platform/paths.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

namespace fs = std::filesystem;

TEST(ChildProcess, ArgumentsArriveUnchangedAndOutputComesLineByLine) {
  test::TempDir dir;
  for (const std::string name : {"mit Leerzeichen", "Tänze ü", "End ung\\"}) {
    SCOPED_TRACE(name);
    const fs::path missing = dir.path() / path_from_utf8(name);
    platform::ChildRequest request;
    request.program = path_from_utf8(DECKHORT_CLI_PATH);
    request.arguments = {"size", path_text(missing)};
    std::vector<std::string> lines;
    const platform::ChildOutcome outcome =
        platform::run_child(request, [&](std::string_view line) { lines.emplace_back(line); });
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_FALSE(outcome.interrupted);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "Ordner fehlt: " + path_text(missing));
  }
}

// Quotes and backslashes are no part of a Windows file name: an argument the child refuses,
// quoted back in its error output, shows them.
TEST(ChildProcess, QuotesAndBackslashesArriveUnchanged) {
  for (const std::string argument : {"Anführungs\"zeichen\"", "Anf\"\"x", "a\\\"b", "\\\\", "\""}) {
    SCOPED_TRACE(argument);
    platform::ChildRequest request;
    request.program = path_from_utf8(DECKHORT_CLI_PATH);
    request.arguments = {"size", ".", argument};
    const platform::ChildOutcome outcome = platform::run_child(request, {});
    EXPECT_EQ(outcome.exit_code, 2);
    EXPECT_NE(outcome.error_output.find(": " + argument), std::string::npos) << outcome.error_output;
  }
}

TEST(ChildProcess, AProgramThatIsNotThereIsAnErrorNamingIt) {
  test::TempDir dir;
  platform::ChildRequest request;
  request.program = dir / "kein-programm";
  try {
    platform::run_child(request, {});
    FAIL() << "started a program that is not there";
  } catch (const Error& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Programm kann nicht gestartet werden: ")) << e.what();
  }
  EXPECT_FALSE(platform::find_program("kein-programm-dieses-namens", dir.path()));
}

// How the window and deckhort-cli find restic: beside the program first, else in the folders of
// PATH in their order (on Windows with ".exe" added).
TEST(ChildProcess, AProgramIsFoundInTheFirstFolderBeforeThoseOfPath) {
  test::TempDir dir;
  const std::string file = is_windows() ? "hilfsprogramm.exe" : "hilfsprogramm";
  for (const char* folder : {"daneben", "im Pfad", "später im Pfad"}) {
    test::write_file(dir.path() / path_from_utf8(folder) / file, "#!/bin/sh\n");
    fs::permissions(dir.path() / path_from_utf8(folder) / file, fs::perms::owner_all);
  }
  fs::create_directories(dir / "leer");
  const char* const saved = std::getenv("PATH");
  const std::string old_path = saved != nullptr ? saved : "";
  const std::string separator = is_windows() ? ";" : ":";
  test::set_environment("PATH", path_text(dir / "fehlt") + separator + path_text(dir / "im Pfad") + separator +
                                    path_text(dir.path() / path_from_utf8("später im Pfad")) + separator + old_path);
  EXPECT_EQ(platform::find_program("hilfsprogramm", dir / "daneben"), dir / "daneben" / file);
  EXPECT_EQ(platform::find_program("hilfsprogramm", dir / "leer"), dir / "im Pfad" / file);
  EXPECT_EQ(platform::find_program("hilfsprogramm", {}), dir / "im Pfad" / file);
  if (is_windows()) {
    // A folder with spaces in quotes, as installers write it.
    test::set_environment("PATH", "\"" + path_text(dir.path() / path_from_utf8("später im Pfad")) + "\";" + old_path);
    EXPECT_EQ(platform::find_program("hilfsprogramm", {}), dir.path() / path_from_utf8("später im Pfad") / file);
  }
  test::set_environment("PATH", old_path);
}

}  // namespace
}  // namespace deckhort
