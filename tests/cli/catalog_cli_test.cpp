/*
 * Runs deckhort-cli's catalog commands as a child process against saved pages and a local HTTP
 * server. It checks parse, update and show through their text, JSON and exit statuses. Refused
 * input exits 1 with a message, while missing arguments exit 2.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../core/catalog/loopback_server.h"
#include "deckhort/base/text.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

using nlohmann::ordered_json;

// Prepends the CLI's path to the arguments. NO_PROXY and no_proxy are set so requests to the
// loopback server go direct instead of through any proxy in the environment.
test::ProcessOutput cli(const std::vector<std::string>& args) {
  std::vector<std::string> argv{DECKHORT_CLI_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return test::run_process(argv, {}, {"NO_PROXY=127.0.0.1,localhost", "no_proxy=127.0.0.1,localhost"});
}

TEST(CatalogCli, ParsesASavedPageIntoAnOrderedObject) {
  const auto run = cli({"--json", "catalog", "parse", path_text(test::fixture("catalog/optionslist.html"))});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const ordered_json parsed = ordered_json::parse(run.out);
  EXPECT_EQ(parsed.at("autoBPMMatch").at("section"), "Automation");
  EXPECT_EQ(parsed.at("autoBPMMatch").size(), 2u);
  // Starting from the empty string, each key must sort after the one before, so the object's
  // members come out in ascending order.
  std::string previous;
  for (const auto& [key, value] : parsed.items()) {
    EXPECT_LT(previous, key);
    previous = key;
  }
}

TEST(CatalogCli, ReadsAPageThatIsNotUtf8AsLatin1) {
  test::TempDir dir;
  // The byte \xE9 is é in Latin-1 and not valid as UTF-8. The parsed description holds it
  // re-encoded as the UTF-8 bytes \xC3\xA9.
  test::write_file(dir / "page.html", "<h2>S</h2><strong>opt</strong> caf\xE9");
  const auto run = cli({"--json", "catalog", "parse", path_text(dir / "page.html")});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_EQ(ordered_json::parse(run.out).at("opt").at("description"), "caf\xC3\xA9");
}

TEST(CatalogCli, UpdatesAndShowsACatalog) {
  test::LoopbackServer server;
  // The same page is served with 200 and with 199 options. Update accepts the first and refuses
  // the second with a message that it has only 199 keys.
  server.serve("/list", test::options_page(200));
  server.serve("/short", test::options_page(199));
  test::TempDir dir;
  const std::string catalog = path_text(dir / "options_catalog.json");

  const auto update = cli({"--json", "catalog", "update", catalog, "--url", server.url("/list")});
  ASSERT_EQ(update.exit_code, 0) << update.err;
  EXPECT_EQ(ordered_json::parse(update.out).size(), 200u);

  // Its failures are expected ones: a result, exit status 1, and the old catalog stays.
  const auto refused = cli({"catalog", "update", catalog, "--url", server.url("/short")});
  EXPECT_EQ(refused.exit_code, 1);
  EXPECT_EQ(refused.out, "Catalog parse looks wrong (only 199 keys). URL/HTML structure may have changed.\n");
  // A file stands where a folder of the catalog path should be, so the folder for the catalog
  // cannot be created.
  test::write_file(dir / "blocker", "a file, not a folder");
  const auto not_made = cli(
      {"--json", "catalog", "update", path_text(dir / "blocker/options_catalog.json"), "--url", server.url("/list")});
  EXPECT_EQ(not_made.exit_code, 1) << not_made.err;
  EXPECT_EQ(ordered_json::parse(not_made.out),
            (ordered_json{{"ok", false},
                          {"message", "Ordner kann nicht angelegt werden: " + path_text(dir / "blocker") +
                                          " (ein Teil des Pfads ist eine Datei, kein Ordner)"},
                          {"details", ordered_json::object()}}));

  const auto show = cli({"--json", "catalog", "show", catalog});
  ASSERT_EQ(show.exit_code, 0) << show.err;
  const ordered_json shown = ordered_json::parse(show.out);
  std::vector<std::string> members;
  for (const auto& [name, value] : shown.items()) members.push_back(name);
  // show prints its members in this fixed order.
  EXPECT_EQ(members, (std::vector<std::string>{"generated_at", "key_count", "keys"}));
  EXPECT_TRUE(shown.at("generated_at").is_string());
  EXPECT_EQ(shown.at("key_count"), 200);
  EXPECT_EQ(shown.at("keys").at("opt100").at("description"), "described 100");
}

TEST(CatalogCli, ShowsAMissingCatalogAsEmpty) {
  test::TempDir dir;
  const auto show = cli({"--json", "catalog", "show", path_text(dir / "none.json")});
  ASSERT_EQ(show.exit_code, 0) << show.err;
  // A catalog file that is not there is not an error: show reports no timestamp and no keys.
  EXPECT_EQ(ordered_json::parse(show.out),
            ordered_json::parse("{\"generated_at\": null, \"key_count\": 0, \"keys\": {}}"));
}

TEST(CatalogCli, FailuresAndUsageErrors) {
  test::TempDir dir;
  // keys is an array where show expects an object, so the file counts as damaged.
  test::write_file(dir / "bad.json", "{\"keys\": [1]}");
  // A damaged or missing file is refused input: ok false, exit 1, the message naming it.
  const auto bad = cli({"--json", "catalog", "show", path_text(dir / "bad.json")});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(ordered_json::parse(bad.out)["ok"], false);
  EXPECT_NE(ordered_json::parse(bad.out)["message"].get<std::string>().find("bad.json"), std::string::npos);
  const auto missing = cli({"catalog", "parse", path_text(dir / "missing.html")});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_EQ(missing.out, path_text(dir / "missing.html") + ": der Pfad wurde nicht gefunden\n");
  // A folder given as the page to parse is a failure (1). A missing subcommand or page is a usage
  // error (2).
  EXPECT_EQ(cli({"catalog", "parse", path_text(dir.path())}).exit_code, 1);
  EXPECT_EQ(cli({"catalog"}).exit_code, 2);
  EXPECT_EQ(cli({"catalog", "parse"}).exit_code, 2);
}

}  // namespace
}  // namespace deckhort
