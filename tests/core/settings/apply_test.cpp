/*
 * Tests apply_selected_to_target by writing a source and a target settings file into a temporary
 * folder, applying chosen identity keys and comparing the rewritten target. The ApplyTest fixture
 * writes both bodies with write_settings, builds one selected "portable" DiffItem per key, then
 * turns CRLF into LF and cuts off the fixed declaration, so cases compare bodies only. A table of
 * cases covers how keys find, create or leave elements. Further tests cover the backup, the
 * refusal of a malformed target before any write, an empty apply on a real file, and _ensure_path
 * on its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "deckhort/base/error.h"
#include "deckhort/settings_diff/apply.h"
#include "deckhort/base/text.h"
#include "settings_test_util.h"

namespace deckhort {
namespace {

// The declaration the apply puts at the top of every target, with single quotes and lowercase
// encoding whatever the original had; apply checks for it and strips it.
constexpr const char* DECLARATION = "<?xml version='1.0' encoding='utf-8'?>\n";

class ApplyTest : public ::testing::Test {
 protected:
  // Applies the keys (all selected) from the source body to the target body and returns the
  // rewritten target without its declaration line, with LF line ends. A body that starts with
  // "<?xml" is a whole document.
  std::string apply(std::string_view source_body, std::string_view target_body, const std::vector<std::string>& keys) {
    // Bodies that are not whole documents are wrapped by write_settings; the expected results show
    // them inside a <settings> root.
    const auto whole = [](std::string_view body) { return body.starts_with("<?xml"); };
    const auto source = test::write_settings(dir_, "source.xml", source_body, whole(source_body));
    const auto target = test::write_settings(dir_, "target.xml", target_body, whole(target_body));
    std::vector<DiffItem> items;
    // Each key becomes a selected DiffItem with empty path and value fields, so the outcome
    // follows from the key and the source file.
    for (const std::string& key : keys) items.push_back(DiffItem{key, "", "", "", "portable", true});
    apply_selected_to_target(source, target, items);
    std::string written = test::read_file(target);
    std::string lf;
    // A CR is dropped only when an LF follows, so "a\r\nb" becomes "a\nb" while a lone CR stays;
    // this lets the expected strings use LF on every platform.
    for (std::size_t i = 0; i < written.size(); ++i) {
      if (written[i] == '\r' && i + 1 < written.size() && written[i + 1] == '\n') continue;
      lf.push_back(written[i]);
    }
    // rfind at position 0 matches only at the very start, so this fails unless the output begins
    // with the declaration; the substr then removes exactly that many characters.
    EXPECT_EQ(lf.rfind(DECLARATION, 0), 0u);
    return lf.substr(std::string(DECLARATION).size());
  }

  test::TempDir dir_;
};

// name labels a failing case; source and target are bodies or whole documents; keys are the
// selected identity keys in their order; expected is the target after the declaration.
struct ApplyCase {
  const char* name;
  const char* source;
  const char* target;
  std::vector<std::string> keys;
  const char* expected;
};

// A key is a path, optionally followed by "|" and either "@name=" for a named element or
// comma-separated attribute pairs. For example "settings/g/h/x|@name=N" against the target
// "<a>1</a>" appends g, h and x after a, and x gets name before q while modified is left out.
TEST_F(ApplyTest, WritesSelectedKeysAndNeverRemovesAnything) {
  const ApplyCase cases[] = {
      {"key only in the target changes nothing",
       "<a>1</a>",
       "<a>1</a><b>2</b>",
       {"settings/b"},
       "<settings><a>1</a><b>2</b></settings>"},
      {"unselected keys are left alone", "<a>1</a>", "<a>2</a>", {}, "<settings><a>2</a></settings>"},
      {"text replaced exactly, surrounding blanks kept",
       "<a>  x  </a>",
       "<a>y</a>",
       {"settings/a"},
       "<settings><a>  x  </a></settings>"},
      {"blank source text keeps the target text",
       R"(<a k="1">  </a>)",
       R"(<a k="1">y</a>)",
       {"settings/a|k=1"},
       R"(<settings><a k="1">y</a></settings>)"},
      {"modified and target-only attributes survive, order kept",
       R"(<a name="n" value="2" extra="s" modified="yes"/>)",
       R"(<a modified="old" t="1" value="1" name="n"/>)",
       {"settings/a|@name=n"},
       R"(<settings><a modified="old" t="1" value="2" name="n" extra="s" /></settings>)"},
      {"missing parents created at the end, named element gets its name first",
       R"(<g><h><x q="1" name="N" modified="yes">v</x></h></g>)",
       "<a>1</a>",
       {"settings/g/h/x|@name=N"},
       R"(<settings><a>1</a><g><h><x name="N" q="1">v</x></h></g></settings>)"},
      {"unnamed element gets its identity attributes, then the source's",
       R"(<x z="2" a="1" value="v"/>)",
       "<a>1</a>",
       {"settings/x|a=1,value=v,z=2"},
       R"(<settings><a>1</a><x a="1" value="v" z="2" /></settings>)"},
      {"comma pieces that are no attribute do not stay",
       R"(<x a="1,c=5" b="3"/>)",
       "<y/>",
       {"settings/x|a=1,c=5,b=3"},
       R"(<settings><y /><x a="1,c=5" b="3" /></settings>)"},
      {"the last of two same-identity target elements is changed",
       "<a>new</a>",
       "<a>1</a><a>2</a>",
       {"settings/a"},
       "<settings><a>1</a><a>new</a></settings>"},
      {"the first of several same-named containers is walked",
       R"(<g><x name="n">1</x></g>)",
       "<g><y/></g><g><z/></g>",
       {"settings/g/x|@name=n"},
       R"(<settings><g><y /><x name="n">1</x></g><g><z /></g></settings>)"},
      {"single unnamed element takes the changed attributes",
       R"(<audio card="B" ch="2" modified="yes"/>)",
       R"(<audio card="A" ch="1" modified="yes"/>)",
       {"settings/audio|card=B,ch=2"},
       R"(<settings><audio card="B" ch="2" modified="yes" /></settings>)"},
      {"a named element of the path is never overwritten",
       R"(<srv name="b" p="2"/>)",
       R"(<srv name="a" p="1"/>)",
       {"settings/srv|@name=b"},
       R"(<settings><srv name="a" p="1" /><srv name="b" p="2" /></settings>)"},
      {"an unnamed key beside a named element gets a new element",
       R"(<srv p="2"/>)",
       R"(<srv name="a" p="1"/>)",
       {"settings/srv|p=2"},
       R"(<settings><srv name="a" p="1" /><srv p="2" /></settings>)"},
      {"one of several elements of the path is never overwritten",
       R"(<g><o c="3"/></g>)",
       R"(<g><o c="1"/></g><g><o c="2"/></g>)",
       {"settings/g/o|c=3"},
       R"(<settings><g><o c="1" /><o c="3" /></g><g><o c="2" /></g></settings>)"},
      {"identity attributes of a created element in the key's order, a repeated piece in place",
       R"(<x a="1,c=5" b="2" c="3"/>)",
       "<y/>",
       {"settings/x|a=1,c=5,b=2,c=3"},
       R"(<settings><y /><x a="1,c=5" c="3" b="2" /></settings>)"},
      {"the root's tag is not compared: the only element of the path takes the change",
       R"(<?xml version="1.0"?><settings><a k="1"/></settings>)",
       R"(<?xml version="1.0"?><config><a k="2"/></config>)",
       {"settings/a|k=1"},
       R"(<config><a k="1" /></config>)"},
      {"two selected keys of one path are two elements, the first created one is not reused",
       R"(<srv p="2"/><srv p="3"/>)",
       "<x/>",
       {"settings/srv|p=2", "settings/srv|p=3"},
       R"(<settings><x /><srv p="2" /><srv p="3" /></settings>)"},
      {"an element that another item writes to is not reused, whatever the order",
       R"(<srv p="1">a</srv><srv p="2"/>)",
       R"(<srv p="1">b</srv>)",
       {"settings/srv|p=2", "settings/srv|p=1"},
       R"(<settings><srv p="1">a</srv><srv p="2" /></settings>)"},
      {"the target-only key of a changed option does not block its reuse",
       R"(<audio card="B"/>)",
       R"(<audio card="A"/>)",
       {"settings/audio|card=A", "settings/audio|card=B"},
       R"(<settings><audio card="B" /></settings>)"},
      {"a key created once is found by a later item",
       R"(<n name="x" v="1"/>)",
       "",
       {"settings/n|@name=x", "settings/n|@name=x"},
       R"(<settings><n name="x" v="1" /></settings>)"},
  };
  // The streamed name tells which row of the table failed.
  for (const ApplyCase& c : cases) EXPECT_EQ(apply(c.source, c.target, c.keys), c.expected) << c.name;
}

// Even with nothing selected the target is backed up byte for byte and rewritten: the comment and
// CRLF ends are gone, the declaration is replaced, and the empty <e></e> comes back as <e />.
TEST_F(ApplyTest, NoSelectionStillKeepsABackupAndRewritesTheTarget) {
  const std::string original =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<!-- c -->\r\n<settings>\r\n\t<e></e>\r\n</settings>\r\n";
  const auto target = test::write_settings(dir_, "settings.xml", original, true);
  const auto source = test::write_settings(dir_, "source.xml", "<e>1</e>");
  apply_selected_to_target(source, target, {DiffItem{"settings/e", "settings/e", "1", "", "risk", false}});
  EXPECT_EQ(test::read_file(dir_ / "settings.xml.bak"), original);
  EXPECT_EQ(test::read_file(target),
            with_platform_line_ends("<?xml version='1.0' encoding='utf-8'?>\n<settings>\n\t<e />\n</settings>"));
}

// The unclosed <a> makes the target unparseable; the unchanged bytes, the missing .bak and the
// absence of any ".tmp" name show that the refusal comes before both the backup and the temporary
// file.
TEST_F(ApplyTest, MalformedTargetIsRefusedBeforeAnythingIsWritten) {
  const auto target = test::write_settings(dir_, "settings.xml", "<settings><a>", true);
  const auto source = test::write_settings(dir_, "source.xml", "<a>1</a>");
  EXPECT_THROW(apply_selected_to_target(source, target, {}), Error);
  EXPECT_EQ(test::read_file(target), "<settings><a>");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.xml.bak"));
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);
  }
}

// Flattening before and after must agree: with no items, rewriting a real file using one from
// another platform as the source changes no key or value.
TEST_F(ApplyTest, RealFileKeepsAllItsKeysAfterAnEmptyApply) {
  const auto target = dir_ / "settings.xml";
  test::write_file(target, test::read_file(test::fixture("real/vdj-settings-win-b6613-d.xml")));
  const FlatMap before = flatten_settings_xml(target);
  apply_selected_to_target(test::fixture("real/vdj-settings-mac-b6613-c.xml"), target, {});
  EXPECT_EQ(flatten_settings_xml(target), before);
}

// Per these checks, the first path segment is not compared with the root's tag, and each later
// segment takes the first child with that tag or appends one. So "r/a/b" finds b under the first
// a, "other/a/c/d" reuses that a and appends c then d, and a one-segment path returns the root.
TEST(EnsurePath, WalksFirstChildrenAndAppendsMissingOnes) {
  XmlDocument document = parse_xml_bytes("<r><a><b/></a><a/></r>", "t");
  XmlElement& root = *document.root();
  EXPECT_EQ(&_ensure_path(document, root, "r/a/b"), root.children[0]->children[0]);
  XmlElement& made = _ensure_path(document, root, "other/a/c/d");
  EXPECT_EQ(made.tag, "d");
  EXPECT_EQ(root.children[0]->children.back()->tag, "c");
  EXPECT_EQ(&_ensure_path(document, root, "r"), &root);
}

}  // namespace
}  // namespace deckhort
