// The options catalog update from the Migration tab: its log lines, the changes dialog, the
// error report, one update at a time, and the local time of the catalog's stamp.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app/app.h"
#include "app/catalog_changes_dialog.h"
#include "app/catalog_update.h"
#include "app/german_causes.h"
#include "app/window_context.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/json_file.h"
#include "window_env.h"

namespace deckhort::test {
namespace {

namespace fs = std::filesystem;
using app::CatalogChangesDialog;

// The user's rules file with another catalog address (any JSON value, to try the wrong kinds),
// read again as the settings.xml dialog does.
void set_catalog_url(WindowEnv& env, const ordered_json& url) {
  // The rules file is rewritten whole and then reloaded, so the window's next press reads the new
  // address.
  const fs::path file = env.config() / "settings_rules.json";
  ordered_json rules = read_json_file(file);
  rules["catalog_url"] = url;
  write_file(file, to_json_text(rules));
  env.context().reload_rules();
}

// Serves the options page on loopback; the page can change between requests, and a request
// can be held until the test lets it go.
class PageServer {
 public:
  // Each request is counted before it waits, so requests() already shows a held request. The
  // constructor returns only once the listening thread runs, so the URL can be used at once.
  PageServer() {
    server_.Get("/options.html", [this](const httplib::Request&, httplib::Response& response) {
      std::unique_lock lock(mutex_);
      ++requests_;
      // The wait releases the mutex, so hold(), release() and requests() still work while a
      // request is held.
      released_.wait(lock, [this] { return !hold_; });
      response.set_content(page_, "text/html; charset=utf-8");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The held request is released first, so no handler is still waiting when the server stops and
  // its thread is joined.
  ~PageServer() {
    release();
    server_.stop();
    thread_.join();
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/options.html"; }
  void set_page(std::string page) {
    std::lock_guard lock(mutex_);
    page_ = std::move(page);
  }
  void hold() {
    std::lock_guard lock(mutex_);
    hold_ = true;
  }
  // The flag is changed under the lock, and waiters are woken after the lock is dropped.
  void release() {
    {
      std::lock_guard lock(mutex_);
      hold_ = false;
    }
    released_.notify_all();
  }
  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::mutex mutex_;
  std::condition_variable released_;
  std::string page_;
  bool hold_ = false;
  int requests_ = 0;
};

// Only visible dialogs count, so a dialog closed by its button drops out even if it stays a child
// of the window.
std::vector<CatalogChangesDialog*> open_dialogs(app::App& window) {
  std::vector<CatalogChangesDialog*> found;
  for (auto* dialog : window.findChildren<CatalogChangesDialog*>()) {
    if (dialog->isVisible()) found.push_back(dialog);
  }
  return found;
}

std::vector<std::string> pane_lines(WindowEnv& env) {
  std::vector<std::string> lines;
  std::string text = env.pane_text("log_migrate");
  std::size_t start = 0;
  // A trailing line end yields a final empty line, and an empty pane yields one empty line. Exact
  // line counts therefore also check that nothing follows the last line.
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

class CatalogUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env.start();
    // Every test starts with the catalog address pointing at this fixture's server.
    set_catalog_url(env, server.url());
  }

  // Presses the button and waits until the update has ended.
  void update() {
    QTest::mouseClick(env.find<QPushButton>("catalog_update"), Qt::LeftButton);
    // The ASSERT only leaves this helper, not the calling test, which goes on after a timeout.
    ASSERT_TRUE(wait_until([this] { return !env.find<app::CatalogUpdate>("catalog_update_runner")->running(); }));
  }

  // Declared before env, so the window is destroyed first and the server last.
  PageServer server;
  WindowEnv env;
};

TEST_F(CatalogUpdateTest, FirstUpdateListsEveryKeyAsNew) {
  const std::vector<std::string> keys = option_names(0, 210);
  server.set_page(options_page(keys));
  update();

  const auto lines = pane_lines(env);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "Options-Katalog: lade " + server.url() + " ...");
  EXPECT_EQ(lines[1], "Options-Katalog aktualisiert: 210 Keys");
  EXPECT_EQ(lines[2], "Vorher: 0 Keys | Jetzt: 210 Keys");
  // Only the start and the end of the long "Neu:" line are compared.
  EXPECT_EQ(lines[3].substr(0, 23), "Neu: opt000, opt001, op");
  EXPECT_TRUE(lines[3].ends_with(", opt208, opt209")) << lines[3];
  EXPECT_EQ(lines.size(), 4u);

  const auto dialogs = open_dialogs(env.app());
  ASSERT_EQ(dialogs.size(), 1u);
  CatalogChangesDialog* dialog = dialogs.front();
  EXPECT_EQ(dialog->windowTitle().toStdString(), "Options-Katalog aktualisiert");
  EXPECT_FALSE(dialog->isModal());
  const std::string header = dialog->findChild<QLabel*>(QStringLiteral("catalog_changes_header"))->text().toStdString();
  // The header's first line describes the catalog as it was before this update, and there was none
  // yet.
  EXPECT_EQ(header.substr(0, header.find('\n')), "Letzte Abfrage: kein lokaler Stand, 0 Keys");
  EXPECT_NE(header.find("\nAktuell: "), std::string::npos);
  EXPECT_NE(header.find(", 210 Keys\nNeu: 210 | Entfernt: 0"), std::string::npos);

  const std::string report =
      dialog->findChild<QPlainTextEdit*>(QStringLiteral("catalog_changes_report"))->toPlainText().toStdString();
  EXPECT_EQ(report.substr(0, 30), "Neu hinzugekommen:\n+ opt000\n+ ");
  EXPECT_TRUE(report.ends_with("\n+ opt208\n+ opt209\n\nEntfallen: keine")) << report;
  EXPECT_TRUE(dialog->findChild<QPlainTextEdit*>(QStringLiteral("catalog_changes_report"))->isReadOnly());

  // The copy button puts the report alone on the clipboard, without the header.
  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("catalog_changes_copy")), Qt::LeftButton);
  EXPECT_EQ(env.prompter().clipboard, report);
  const auto infos = env.prompter().of_kind("info");
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].title, "Zwischenablage");
  EXPECT_EQ(infos[0].text, "Liste der Änderungen wurde in die Zwischenablage kopiert.");

  QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("catalog_changes_close")), Qt::LeftButton);
  EXPECT_TRUE(wait_until([this] { return open_dialogs(env.app()).empty(); }));
}

TEST_F(CatalogUpdateTest, UnchangedPageReportsNoChanges) {
  server.set_page(options_page(option_names(0, 205)));
  update();
  update();

  const auto lines = pane_lines(env);
  // The second update logs no "Neu:" and no "Entfernt:" line.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5], "Options-Katalog aktualisiert: 205 Keys");
  EXPECT_EQ(lines[6], "Vorher: 205 Keys | Jetzt: 205 Keys");

  const auto dialogs = env.app().findChildren<CatalogChangesDialog*>();
  // Both dialogs are counted, the first one included, since neither was closed.
  ASSERT_EQ(dialogs.size(), 2u);  // every successful update opens its own dialog
  CatalogChangesDialog* second = dialogs.back();
  const std::string header = second->findChild<QLabel*>(QStringLiteral("catalog_changes_header"))->text().toStdString();
  EXPECT_EQ(header.substr(header.rfind('\n') + 1), "Neu: 0 | Entfernt: 0");
  EXPECT_EQ(header.substr(0, 16), "Letzte Abfrage: ");
  EXPECT_EQ(header.find("kein lokaler Stand"), std::string::npos);
  EXPECT_EQ(second->report().toStdString(), "Neu hinzugekommen: keine\n\nEntfallen: keine");
}

TEST_F(CatalogUpdateTest, KeysWithoutDescriptionThatLeaveThePageAreReportedRemoved) {
  std::vector<std::string> first = option_names(0, 205);
  server.set_page(options_page(first, {"bareOption"}));
  update();

  // opt000 leaves the page but keeps its description in the catalog; bareOption has none.
  std::vector<std::string> second = option_names(1, 205);
  server.set_page(options_page(second));
  update();

  const std::string text = env.pane_text("log_migrate");
  EXPECT_TRUE(text.ends_with("\nVorher: 206 Keys | Jetzt: 206 Keys\nNeu: opt205\nEntfernt: bareOption")) << text;
  const auto dialogs = env.app().findChildren<CatalogChangesDialog*>();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs.back()->report().toStdString(), "Neu hinzugekommen:\n+ opt205\n\nEntfallen:\n- bareOption");
}

// One failing update: the page served, catalog contents to write beforehand, whether the address
// is emptied, and a part of the expected error text. PrintTo lets gtest show the case by its name.
struct FailureCase {
  const char* name;
  std::string page;
  std::string catalog;       // written over the catalog before the press, when not empty
  bool empty_url = false;    // the rules name an empty address
  std::string message_part;  // the failing operation's own message holds this

  friend void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }
};

class CatalogUpdateFailureTest : public CatalogUpdateTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CatalogUpdateFailureTest, LogsTheErrorShowsABoxAndLeavesTheFile) {
  const FailureCase& failure = GetParam();
  server.set_page(failure.page);
  if (!failure.catalog.empty()) write_file(env.context().paths.catalog_path, failure.catalog);
  if (failure.empty_url) set_catalog_url(env, "");
  // The catalog as it stood before the press; a failed update must leave it unchanged byte for
  // byte.
  const std::string before = read_file(env.context().paths.catalog_path);
  update();

  const std::string text = env.pane_text("log_migrate");
  const std::string prefix = "FEHLER: Options-Katalog konnte nicht aktualisiert werden: ";
  const auto at = text.find(prefix);
  ASSERT_NE(at, std::string::npos) << text;
  const std::string error = text.substr(at + prefix.size());  // the pane's last line
  EXPECT_FALSE(error.empty());
  EXPECT_NE(error.find(failure.message_part), std::string::npos) << error;

  const auto errors = env.prompter().of_kind("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].title, "Options-Katalog");
  // The box shows the German cause derived from the same logged message.
  EXPECT_EQ(errors[0].text, "Konnte nicht aktualisieren:\n" + app::german_cause(error));
  EXPECT_TRUE(env.app().findChildren<CatalogChangesDialog*>().empty());
  EXPECT_EQ(read_file(env.context().paths.catalog_path), before);
  EXPECT_TRUE(env.find<QPushButton>("catalog_update")->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogUpdateFailureTest,
    ::testing::Values(FailureCase{"TooFewOptions", options_page(option_names(0, 12)), "", false,
                                  "Catalog parse looks wrong (only "},
                      FailureCase{"UnreadableCatalog", options_page(option_names(0, 210)), "{ not json", false,
                                  "options_catalog.json: "},
                      FailureCase{"EmptyAddress", options_page(option_names(0, 210)), "", true, "Download von \"\""}),
    [](const ::testing::TestParamInfo<FailureCase>& param_info) { return std::string(param_info.param.name); });

TEST_F(CatalogUpdateTest, ASecondPressWhileAnUpdateRunsStartsNoSecondDownload) {
  server.set_page(options_page(option_names(0, 210)));
  server.hold();
  QTest::mouseClick(env.find<QPushButton>("catalog_update"), Qt::LeftButton);
  // Waiting for the request to arrive ensures that the update is running before the second press.
  ASSERT_TRUE(wait_until([this] { return server.requests() == 1; }));
  EXPECT_FALSE(env.find<QPushButton>("catalog_update")->isEnabled());
  QTest::mouseClick(env.find<QPushButton>("catalog_update"), Qt::LeftButton);
  // A click on a disabled button does nothing, so this direct call checks that the runner itself
  // refuses a second update while one runs.
  env.find<app::CatalogUpdate>("catalog_update_runner")->_update_options_catalog();
  server.release();
  ASSERT_TRUE(wait_until([this] { return !env.find<app::CatalogUpdate>("catalog_update_runner")->running(); }));

  EXPECT_EQ(server.requests(), 1);
  EXPECT_EQ(env.app().findChildren<CatalogChangesDialog*>().size(), 1u);
  EXPECT_TRUE(env.find<QPushButton>("catalog_update")->isEnabled());
  // The button works again once the update has ended.
  update();
  // Only the new press made a request, so the count goes from one to two.
  EXPECT_EQ(server.requests(), 2);
}

TEST_F(CatalogUpdateTest, AnAddressRuleThatIsNoTextLeavesTheButtonUsable) {
  // A number where the address text belongs fails before any download, as the request count of 0
  // shows. It must leave neither the runner running nor the button disabled.
  set_catalog_url(env, 5);
  QTest::mouseClick(env.find<QPushButton>("catalog_update"), Qt::LeftButton);
  const auto errors = env.prompter().of_kind("error");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].title, "Unerwarteter Fehler");
  EXPECT_FALSE(env.find<app::CatalogUpdate>("catalog_update_runner")->running());
  EXPECT_TRUE(env.find<QPushButton>("catalog_update")->isEnabled());
  EXPECT_EQ(server.requests(), 0);
}

// The stamp is shown in the computer's local time; TZ makes that one hour ahead of UTC.
class SnapshotLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_gui();
    // The previous TZ, or its absence, is saved so TearDown can restore it exactly.
    const char* old = std::getenv("TZ");
    if (old != nullptr) saved_ = old;
    had_tz_ = old != nullptr;
    // Qt's environment calls: Windows has no setenv, and both systems' C runtimes read TZ in tzset.
    qputenv("TZ", "CET-1");
    tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      qputenv("TZ", saved_.c_str());
    } else {
      qunsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool had_tz_ = false;
};

TEST_F(SnapshotLineTest, FormatsTheStampInLocalTime) {
  struct Case {
    std::optional<std::string> stamp;
    std::int64_t count;
    std::string expected;
  };
  // Traced: 14:05:09Z is 15:05 local, and 23:30Z on 31 January is 00:30 on 1 February. 14:05+02:00
  // is 12:05 UTC, so 13:05 local. A stamp that does not parse or names no real date, such as 30
  // February, is shown as written. An empty or missing stamp reads "kein lokaler Stand".
  const std::vector<Case> cases = {
      {"2025-01-31T14:05:09Z", 426, "P: 31.01.2025 15:05, 426 Keys"},
      {"2025-01-31T14:05:09.999999Z", 1, "P: 31.01.2025 15:05, 1 Keys"},  // seconds dropped, not rounded
      {"2025-01-31T23:30:00Z", 0, "P: 01.02.2025 00:30, 0 Keys"},
      {"2025-01-31T14:05:00+02:00", 0, "P: 31.01.2025 13:05, 0 Keys"},
      {"2025-01-31T14:05:00", 0, "P: 31.01.2025 14:05, 0 Keys"},  // no offset: local already
      {"2025-01-31 14:05", 0, "P: 31.01.2025 14:05, 0 Keys"},
      {"gestern", 3, "P: gestern, 3 Keys"},
      {"2025-02-30T10:00:00Z", 3, "P: 2025-02-30T10:00:00Z, 3 Keys"},
      {"2025-01-31T14:05:00ZZ", 3, "P: 2025-01-31T14:05:00ZZ, 3 Keys"},
      {"", 0, "P: kein lokaler Stand, 0 Keys"},
      {std::nullopt, 7, "P: kein lokaler Stand, 7 Keys"},
  };
  for (const auto& c : cases) {
    CatalogSnapshot snapshot{c.stamp, c.count};
    // The stamp is printed with a failing case to tell the cases apart.
    EXPECT_EQ(CatalogChangesDialog::_fmt_snapshot("P", snapshot), c.expected) << c.stamp.value_or("(none)");
  }
}

}  // namespace
}  // namespace deckhort::test
