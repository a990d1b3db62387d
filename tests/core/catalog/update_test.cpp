/*
 * Tests update_catalog from start to end against a LoopbackServer: fetch an options page, parse
 * it, merge it with the stored catalog and write the file under a lock. The fixture gives each
 * test a fresh TempDir whose config folder does not exist yet. failure_of turns a thrown Error
 * into its message so tests can compare reasons. update_catalog_with takes FetchOptions, so tests
 * can shrink the timeout, body limit and slow-transfer window, and one test pins their defaults.
 * Each failure case must leave the stored file byte for byte as it was, or leave it uncreated.
 */
#include <fcntl.h>
#ifndef _WIN32
#include <sys/file.h>
#include <unistd.h>
#endif

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "deckhort/base/error.h"
#include "deckhort/options_catalog/file_lock.h"
#include "deckhort/options_catalog/http.h"
#include "deckhort/options_catalog/update.h"
#include "deckhort/options_catalog/update_internal.h"
#include "loopback_server.h"
#include "print_entry.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

using catalog_internal::FetchOptions;
using catalog_internal::update_catalog_with;
using namespace std::chrono_literals;

class CatalogUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    // A proxy from the environment must not take loopback traffic.
    test::set_environment("NO_PROXY", "127.0.0.1,localhost");
    // The lower-case spelling is set as well as the upper-case one.
    test::set_environment("no_proxy", "127.0.0.1,localhost");
  }

  // Runs the update and returns the failure's message ("" when it succeeded).
  std::string failure_of(const std::string& url, const FetchOptions& options = {}) {
    try {
      update_catalog_with(catalog, url, options);
    } catch (const Error& e) {
      return e.what();
    }
    return {};
  }

  test::TempDir dir;
  // The config folder is missing, so each successful update must create it.
  std::filesystem::path catalog = dir / "config/options_catalog.json";
  test::LoopbackServer server;
};

TEST_F(CatalogUpdate, SavesTwoHundredEntriesWithTheAddressUsed) {
  server.serve("/list", test::options_page(200));
  // The page's entries are expected as section Browser, with descriptions such as "described 100".
  const CatalogMap saved = update_catalog(catalog, server.url("/list"));
  EXPECT_EQ(saved.size(), 200u);
  EXPECT_EQ(saved.at("opt100"), (CatalogEntry{"opt100", "Browser", "described 100"}));
  const auto file = nlohmann::ordered_json::parse(test::read_file(catalog));
  EXPECT_EQ(file.at("source"), server.url("/list"));
  EXPECT_EQ(file.at("key_count"), 200);
  EXPECT_EQ(load_catalog(catalog), saved);
}

TEST_F(CatalogUpdate, SendsOnlyTheUserAgentAndAsksForNoCompression) {
  server.serve("/list", test::options_page(200));
  update_catalog(catalog, server.url("/list"));
  // "<absent>" is how the server reports a header it did not receive. Apart from the User-Agent,
  // no Accept-Encoding, cookie or credentials are sent.
  EXPECT_EQ(server.last_header("User-Agent"), "deckhort/0.1 (+libcurl)");
  EXPECT_EQ(server.last_header("Accept-Encoding"), "<absent>");
  EXPECT_EQ(server.last_header("Cookie"), "<absent>");
  EXPECT_EQ(server.last_header("Authorization"), "<absent>");
}

TEST_F(CatalogUpdate, RefusesATooSmallParseAndLeavesTheFileAlone) {
  const std::string before = "{\"keys\": {\"mine\": {\"section\": \"S\", \"description\": \"kept\"}}}";
  test::write_file(catalog, before);
  // One page with 200 options passes and this one with 199 is refused as a broken parse, so
  // nothing is written.
  server.serve("/list", test::options_page(199));
  EXPECT_EQ(failure_of(server.url("/list")),
            "Catalog parse looks wrong (only 199 keys). URL/HTML structure may have changed.");
  EXPECT_EQ(test::read_file(catalog), before);
}

TEST_F(CatalogUpdate, KeepsStoredEntriesWithADescriptionThePageLacks) {
  // mine is not on the page but has a description, so it is kept. gone's description is blank, so
  // it is dropped. opt100 takes the page's values. That gives 200 + 1 = 201 entries, and the same
  // count is written as key_count.
  test::write_file(catalog,
                   "{\"keys\": {\"mine\": {\"section\": \"S\", \"description\": \"by hand\"},"
                   " \"gone\": {\"section\": \"S\", \"description\": \" \"},"
                   " \"opt100\": {\"section\": \"Old\", \"description\": \"old text\"}}}");
  server.serve("/list", test::options_page(200));
  const CatalogMap saved = update_catalog(catalog, server.url("/list"));
  EXPECT_EQ(saved.size(), 201u);
  EXPECT_EQ(saved.at("mine").description, "by hand");
  EXPECT_FALSE(saved.contains("gone"));
  EXPECT_EQ(saved.at("opt100"), (CatalogEntry{"opt100", "Browser", "described 100"}));
  EXPECT_EQ(nlohmann::json::parse(test::read_file(catalog)).at("key_count"), 201);
}

TEST_F(CatalogUpdate, ReadsABodyThatIsNotUtf8AsLatin1) {
  // The bytes 0xE9 and 0xA0 are not valid UTF-8, so the body is read as Latin-1. The é comes out
  // as two UTF-8 bytes, and the space and 0xA0 before x end up as one space.
  server.serve("/list", test::options_page(200, " caf\xE9 \xA0x"));
  const CatalogMap saved = update_catalog(catalog, server.url("/list"));
  EXPECT_EQ(saved.at("opt100").description, "described 100 caf\xC3\xA9 x");
}

TEST_F(CatalogUpdate, AnUnreadableStoredCatalogFailsBeforeAnyRequest) {
  test::write_file(catalog, "{not json");
  server.serve("/list", test::options_page(200));
  EXPECT_NE(failure_of(server.url("/list")).find("Ungültiges JSON"), std::string::npos);
  // The stored file is read before any request, so a broken file fails with zero hits and stays as
  // it was.
  EXPECT_EQ(server.hits(), 0);
  EXPECT_EQ(test::read_file(catalog), "{not json");
}

TEST_F(CatalogUpdate, DownloadFailuresCarryTheirReasonAndWriteNothing) {
  server.status("/missing", 404);
  server.redirect("/to-file", "file:///etc/passwd");
  server.redirect("/loop", "/loop");
  server.serve("/huge", std::string(64 * 1024 + 1, 'x'));
  server.stall("/stall");
  FetchOptions small;
  small.timeout = 300ms;
  small.max_body_bytes = 64 * 1024;
  const struct {
    std::string url;
    std::string reason;
  } cases[] = {
      {server.url("/missing"), "HTTP-Status 404"},
      {server.url("/to-file"), "nur http und https sind erlaubt"},
      {server.url("/loop"), "mehr als 10 Weiterleitungen"},
      {server.url("/huge"), "größer als 65536 Bytes"},
      {server.url("/stall"), "0,3 Sekunden lang keine Daten empfangen"},
      {"ftp://127.0.0.1/list", "nur http- und https-Adressen"},
      {"", "nur http- und https-Adressen"},
      {"http://127.0.0.1:1/list", "Download von http://127.0.0.1:1/list fehlgeschlagen: "},
  };
  for (const auto& c : cases) {
    const std::string message = failure_of(c.url, small);
    EXPECT_NE(message.find(c.reason), std::string::npos) << c.url << ": " << message;
  }
  // None of these failures created the catalog file.
  EXPECT_FALSE(std::filesystem::exists(catalog));
}

// A server that sends a byte every 20 ms (50 bytes/s) is given up on once a whole window went
// by below the minimum rate; with a rate it keeps up, the same trickle is read to its end over
// several windows.
TEST_F(CatalogUpdate, GivesUpOnADownloadThatTrickles) {
  const std::string before = "{\"keys\": {\"mine\": {\"section\": \"S\", \"description\": \"kept\"}}}";
  test::write_file(catalog, before);
  // One byte every 20 ms makes 100 bytes take about 2 s. strict keeps the default minimum of 1000
  // bytes/s, which 50 bytes/s stays below for the whole 300 ms window.
  server.trickle("/slow", std::string(100, 'x'), 20ms);
  FetchOptions strict;
  strict.slow_window = 300ms;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(failure_of(server.url("/slow"), strict),
            "Download von " + server.url("/slow") +
                " fehlgeschlagen: zu langsam, weniger als 1000 Bytes pro Sekunde über 0,3 Sekunden");
  // The 5 s bound is loose, and it shows the update gave up instead of waiting for the transfer to
  // finish.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_EQ(test::read_file(catalog), before);

  FetchOptions lenient;
  lenient.slow_window = 500ms;
  lenient.min_bytes_per_second = 5;
  // 50 bytes/s is above the minimum of 5, so all 100 bytes arrive. fetch_html is called directly
  // because this body is not an options page and would fail the parse.
  EXPECT_EQ(catalog_internal::fetch_html(server.url("/slow"), lenient), std::string(100, 'x'));
}

TEST_F(CatalogUpdate, FollowsRedirects) {
  server.serve("/list", test::options_page(200));
  server.redirect("/old", server.url("/list"));
  EXPECT_EQ(update_catalog(catalog, server.url("/old")).size(), 200u);
  // source records the URL that was asked for, not the redirect target.
  EXPECT_EQ(nlohmann::json::parse(test::read_file(catalog)).at("source"), server.url("/old"));
}

TEST_F(CatalogUpdate, TheDefaultsAreTheDocumentedOnes) {
  const FetchOptions defaults;
  EXPECT_EQ(defaults.timeout, 15s);
  EXPECT_EQ(defaults.max_body_bytes, 32u * 1024 * 1024);
  EXPECT_EQ(defaults.max_redirects, 10);
  EXPECT_EQ(defaults.min_bytes_per_second, 1000u);
  EXPECT_EQ(defaults.slow_window, 30s);
  EXPECT_STREQ(DEFAULT_CATALOG_URL, "https://www.virtualdj.com/manuals/virtualdj/appendix/optionslist.html");
}

// Whichever update writes last, the merge keeps the other's extra entries because their
// descriptions are not blank, so the count is 250 in either order.
TEST_F(CatalogUpdate, ConcurrentUpdatesOfOneFileBothSucceed) {
  server.serve("/a", test::options_page(200));
  server.serve("/b", test::options_page(250));
  std::thread other([&] { update_catalog(catalog, server.url("/a")); });
  update_catalog(catalog, server.url("/b"));
  other.join();
  const CatalogMap stored = load_catalog(catalog);
  EXPECT_EQ(stored.size(), 250u);
}

// flock locks belong to an open file, so a second open in this process stands in for
// another running copy of the program. Windows locks with LockFileEx, which a second open in
// the same process cannot stand in for: tests/windows holds it from a second process.
#ifndef _WIN32
TEST_F(CatalogUpdate, WritesNothingWhileAnotherProgramHoldsTheLockFile) {
  server.serve("/list", test::options_page(200));
  std::filesystem::create_directories(catalog.parent_path());
  // lock_file_for gives the lock file's path. Holding LOCK_EX on it through a separate open must
  // block the update's write.
  const auto lock_file = catalog_internal::CatalogWriteLock::lock_file_for(catalog);
  const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);
  std::atomic<bool> done{false};
  std::thread update([&] {
    update_catalog(catalog, server.url("/list"));
    done = true;
  });
  while (server.hits() == 0) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(done);
  EXPECT_FALSE(std::filesystem::exists(catalog));
  ::flock(fd, LOCK_UN);
  ::close(fd);
  // Once the lock is released, the update goes on and writes the 200 entries.
  update.join();
  EXPECT_TRUE(done);
  EXPECT_EQ(load_catalog(catalog).size(), 200u);
}

// A link planted at the lock file's name is refused, not followed: the file it points to keeps
// its bytes and the catalog stays as it was.
TEST_F(CatalogUpdate, RefusesALinkInThePlaceOfTheLockFile) {
  server.serve("/list", test::options_page(200));
  std::filesystem::create_directories(catalog.parent_path());
  const auto outside = catalog.parent_path().parent_path() / "outside.txt";
  test::write_file(outside, "keep");
  // The lock file's name is a symlink to a file outside the config folder, and the update must
  // throw instead of opening through it.
  std::filesystem::create_symlink(outside, catalog_internal::CatalogWriteLock::lock_file_for(catalog));
  EXPECT_THROW(update_catalog(catalog, server.url("/list")), Error);
  EXPECT_EQ(test::read_file(outside), "keep");
  EXPECT_FALSE(std::filesystem::exists(catalog));
}
#endif

}  // namespace
}  // namespace deckhort
