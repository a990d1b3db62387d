/*
 * Tests diff_settings, which compares two settings files and returns DiffItems sorted by key, each
 * with a path, both values, a category and a selected flag. The DiffTest fixture points the
 * resource folder at a temporary one for each test and restores it afterwards, and saves a local
 * catalog naming "opt" and "device" that catalog_rules passes as catalog_path. Tests cover
 * trimming, one-sided and changed keys, classification without a catalog, the fallback after a
 * failed download, broken inputs, catalog location and a real pair of files.
 */
#include <gtest/gtest.h>

#include <string>

#include "deckhort/base/error.h"
#include "deckhort/options_catalog/store.h"
#include "deckhort/platform/resources.h"
#include "deckhort/settings_diff/diff.h"
#include "deckhort/base/text.h"
#include "settings_test_util.h"

namespace deckhort {
namespace {

using json = ordered_json;

// A catalog download that can only fail: nothing listens on port 1 of the loopback.
constexpr const char* CLOSED_PORT_URL = "http://127.0.0.1:1/optionslist.html";

class DiffTest : public ::testing::Test {
 protected:
  // The previous folder is saved before it is replaced, so TearDown can restore it for later
  // tests.
  void SetUp() override {
    previous_resources_ = resource_dir();
    set_resource_dir(dir_ / "resources");
    save_catalog(catalog_, {{"opt", {"opt", "Options", ""}}, {"device", {"device", "Audio", ""}}}, "test");
  }
  void TearDown() override { set_resource_dir(previous_resources_); }

  // Rules with a local catalog holding "opt" and "device".
  json catalog_rules(json extra = json::object()) const {
    // extra is a copy, so the caller's object is unchanged; a catalog_path already in it is
    // overwritten.
    extra["catalog_path"] = path_text(catalog_);
    return extra;
  }

  // Both bodies are written under the names a.xml and b.xml in dir_ on every call.
  std::vector<DiffItem> diff(std::string_view a_body, std::string_view b_body, const json& rules) {
    return diff_settings(test::write_settings(dir_, "a.xml", a_body), test::write_settings(dir_, "b.xml", b_body),
                         rules);
  }

  test::TempDir dir_;
  std::filesystem::path catalog_ = dir_ / "catalog.json";
  std::filesystem::path previous_resources_;
};

TEST_F(DiffTest, IdenticalFilesGiveNothingAndWhiteSpaceAroundTextIsNoDifference) {
  EXPECT_TRUE(diff("<opt>yes</opt>", "<opt> yes </opt>", catalog_rules()).empty());
}

TEST_F(DiffTest, ListsOneSidedAndChangedKeysSortedWithCategoryAndSelection) {
  const auto items = diff(R"(<z>1</z><opt>yes</opt><device name="A">x</device><b value="1"/>)",
                          R"(<opt>no</opt><device name="B">y</device><b value="1 "/>)", catalog_rules());
  // Attribute values are not trimmed, so b's "1" and "1 " are two keys, each on one side. Catalog
  // names, opt and device, are portable and selected; the rest are volatile and not selected.
  const std::vector<DiffItem> expected{
      {"settings/b|value=1", "settings/b", "1", "(nicht vorhanden)", "volatile", false},
      {"settings/b|value=1 ", "settings/b", "(nicht vorhanden)", "1 ", "volatile", false},
      {"settings/device|@name=A", "settings/device", "x", "(nicht vorhanden)", "portable", true},
      {"settings/device|@name=B", "settings/device", "(nicht vorhanden)", "y", "portable", true},
      {"settings/opt", "settings/opt", "yes", "no", "portable", true},
      {"settings/z", "settings/z", "1", "(nicht vorhanden)", "volatile", false},
  };
  EXPECT_EQ(items, expected);
}

TEST_F(DiffTest, EachSideIsClassifiedByItsOwnValue) {
  // Legacy mode (no catalog): only the path-like pattern tells the two values apart.
  const json rules = {{"catalog_path", path_text(dir_ / "empty.json")}, {"catalog_url", CLOSED_PORT_URL}};
  // Each one-sided item is judged by its own path-like value and both come out "risk"; the one
  // present only in B is still selected.
  const auto items = diff("<a>C:\\Music</a>", "<b>C:\\Music</b>", rules);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].category, "risk");
  EXPECT_EQ(items[1].category, "risk");
  EXPECT_TRUE(items[1].selected);
  const auto changed = diff("<a>plain</a>", "<a>C:\\Music</a>", rules);
  EXPECT_EQ(changed.at(0).category, "unknown");  // A's value is judged, not B's
  EXPECT_FALSE(changed.at(0).selected);
}

// The catalog path lies in a folder that does not exist and the URL cannot answer, yet no error is
// raised: the item falls back to "unknown".
TEST_F(DiffTest, EmptyCatalogWithFailingDownloadFallsBackToLegacySilently) {
  const std::filesystem::path empty = dir_ / "nested" / "options_catalog.json";
  const json rules = {{"catalog_path", path_text(empty)}, {"catalog_url", CLOSED_PORT_URL}};
  const auto items = diff("<opt>1</opt>", "<opt>2</opt>", rules);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].category, "unknown");
  EXPECT_FALSE(std::filesystem::exists(empty));  // written only by a successful update
}

// Four failures in turn: unparseable catalog JSON, an unclosed element in b.xml, missing input
// files, and rules given as the path of a file that does not exist.
TEST_F(DiffTest, BrokenInputsFailWithTheirError) {
  test::write_file(dir_ / "bad_catalog.json", "{ not json");
  EXPECT_THROW(diff("<a>1</a>", "<a>2</a>", {{"catalog_path", path_text(dir_ / "bad_catalog.json")}}), Error);
  EXPECT_THROW(diff("<a>1</a>", "<a>2", catalog_rules()), Error);
  EXPECT_THROW(diff_settings(dir_ / "missing.xml", dir_ / "missing.xml", catalog_rules()), Error);
  EXPECT_THROW(diff("<a>1</a>", "<a>2</a>", dir_ / "no_rules.json"), Error);
}

TEST_F(DiffTest, CatalogLocationIsResolvedAgainstThePackageFolder) {
  const std::filesystem::path package = dir_ / "resources" / "deckhort";
  // Relative names under config, with or without the package folder in front, map to
  // config/options_catalog.json whatever their file name; other relative paths join the package
  // folder; an absolute path is kept.
  EXPECT_EQ(resolve_catalog_path("config/my_options_catalog.json"), package / "config" / "options_catalog.json");
  EXPECT_EQ(resolve_catalog_path("deckhort/config/options_catalog.json"), package / "config" / "options_catalog.json");
  EXPECT_EQ(resolve_catalog_path("extra/cat.json"), package / "extra" / "cat.json");
  EXPECT_EQ(resolve_catalog_path(path_text(catalog_)), catalog_);

  // The default location is read when the rules name none.
  save_catalog(package / "config" / "options_catalog.json", {{"x", {"x", "", ""}}}, "test");
  // With empty rules only the default catalog is read; it names x alone, so x is portable and y
  // volatile, in key order.
  const auto items = diff("<x>1</x><y>1</y>", "<x>2</x><y>2</y>", json::object());
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].category, "portable");
  EXPECT_EQ(items[1].category, "volatile");
}

TEST_F(DiffTest, RealMacAndWindowsFilesOfOneBuild) {
  const auto items = diff_settings(test::fixture("real/vdj-settings-mac-b6613-c.xml"),
                                   test::fixture("real/vdj-settings-win-b6613-d.xml"), catalog_rules());
  EXPECT_EQ(items.size(), 24u);
  EXPECT_TRUE(
      std::is_sorted(items.begin(), items.end(), [](const DiffItem& a, const DiffItem& b) { return a.key < b.key; }));
  // find returns npos for a key without "|", and substr then takes the whole key, so plain keys
  // must equal their path.
  for (const DiffItem& item : items) EXPECT_EQ(item.path, item.key.substr(0, item.key.find('|')));
}

}  // namespace
}  // namespace deckhort
