/*
 * Tests of parse_options_catalog_from_html on small hand-written pages, plus direct calls to its
 * internal helpers _html_to_text and _clean_text. Each page case compares the whole parsed
 * CatalogMap with a map built from the expected entries, so any extra, missing or changed entry
 * fails. On failure, describe prints the parsed map. Further tests cover the limit of fifty
 * entries for the whole-page pass, a heading left open above 10 MB of text, and bytes that are not
 * UTF-8, which are repaired rather than rejected.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "deckhort/options_catalog/parser.h"
#include "deckhort/options_catalog/parser_internal.h"
#include "print_entry.h"

namespace deckhort {
namespace {

// Keyed by entry.key. emplace keeps the first entry if a list ever repeats a key, so expected
// lists must hold each key once.
CatalogMap entries(const std::vector<CatalogEntry>& list) {
  CatalogMap map;
  for (const CatalogEntry& entry : list) map.emplace(entry.key, entry);
  return map;
}

// One line per entry, as "key | section | description", in the map's key order. This makes a
// failing case show exactly what the parser produced.
std::string describe(const CatalogMap& map) {
  std::string text;
  for (const auto& [key, entry] : map) text += key + " | " + entry.section + " | " + entry.description + "\n";
  return text;
}

// what labels the case in the failure message. expected holds {key, section, description} triples,
// turned into a map by entries().
struct PageCase {
  const char* what;
  std::string html;
  std::vector<CatalogEntry> expected;
};

TEST(Parser, SmallPages) {
  // "(unknown)" is the section of every entry met before any h2 heading. An empty description
  // means the name stood alone with nothing pairing to it.
  const std::vector<PageCase> cases = {
      {"empty page", "", {}},
      {"no text forms a key", "<p>Hello, world!</p><p>x</p>", {}},
      {"no heading: everything unknown, no whole-page pass",
       "<p><strong>alpha</strong> first option</p><p>beta</p><p>(second)</p>",
       {{"alpha", "(unknown)", "first option"}, {"beta", "(unknown)", "(second)"}}},
      {"heading with inline element and escaped ampersand",
       "<H2 class=\"x\">Audio <em>&amp;</em>  Video</h2><strong>opt</strong> text",
       {{"opt", "Audio & Video", "text"}}},
      {"empty heading gives (unknown); a later named heading takes over",
       "<h2><span></span></h2><strong>opt1</strong>desc one<h2>Named</h2><strong>opt1</strong>desc two",
       {{"opt1", "Named", "desc one"}}},
      {"two lines joined; a description line's first word is no option",
       "<h2>S</h2><strong>opt</strong> line one<br>line two",
       {{"opt", "S", "line one line two"}}},
      {"last marked description runs to the end of the block",
       "<h2>A</h2><strong>first</strong> one <strong>last</strong> tail text <em>more</em><h2>B</h2>",
       {{"first", "A", "one"}, {"last", "A", "tail text more"}}},
      {"a bold element with two words is no key but ends a description",
       "<h2>S</h2><strong>alpha</strong> desc a <strong>two words</strong> after",
       {{"alpha", "S", "desc a"}}},
      {"name alone, then other text as its description",
       "<h2>S</h2><p>gamma</p><p>(the description)</p>",
       {{"gamma", "S", "(the description)"}}},
      {"name alone followed by name alone",
       "<h2>S</h2><p>one1</p><p>two2</p><p>: described</p>",
       {{"one1", "S", ""}, {"two2", "S", ": described"}}},
      {"a one-character line does not break the pairing",
       "<p>delta</p><p>x</p><p>(desc)</p>",
       {{"delta", "(unknown)", "(desc)"}}},
      {"name alone on the last line", "<h2>S</h2><p>eps</p>", {{"eps", "S", ""}}},
      {"word with a colon is only a description",
       "<h2>S</h2><p>zeta</p><p>Note: something</p><p>Other: x</p>",
       {{"zeta", "S", "Note: something"}}},
      {"line break with an attribute does not break the line",
       "<h2>S</h2><p>eta<br class=\"x\">Some text</p>",
       {{"eta", "S", "Some text"}}},
      {"line break without attribute does",
       "<h2>S</h2><p>eta<br>Some text</p>",
       {{"eta", "S", ""}, {"Some", "S", "text"}}},
      {"no-break space as reference and as character",
       "<h2>S</h2><p>theta&nbsp;desc one</p><p>iota\xC2\xA0"
       "desc two</p>",
       {{"theta", "S", "desc one"}, {"iota", "S", "desc two"}}},
      {"keys differing in case are two entries",
       "<h2>S</h2><strong>Key</strong> upper<strong>key</strong> lower",
       {{"Key", "S", "upper"}, {"key", "S", "lower"}}},
      {"a name with a non-ASCII letter is never stored",
       "<h2>S</h2><p>stra\xC3\x9F"
       "e description here</p><strong>stra\xC3\x9F"
       "e</strong> x",
       {}},
      {"a reference escaped twice is decoded twice",
       "<h2>S</h2><strong>amp1</strong> R&amp;amp;B",
       {{"amp1", "S", "R&B"}}},
      {"a line break inside a heading splits it in the whole-page pass",
       "<h2>Audio\n&amp; Video</h2><strong>opt</strong> text",
       {{"opt", "Audio & Video", "text"}, {"Audio", "(unknown)", ""}}},
      {"lines of a settled key change nothing, also when they hold only the name",
       "<h2>S</h2><strong>abc</strong> first<br>abc &#32;<br>(later text)<br>gamma<br>abc second",
       {{"abc", "S", "first abc (later text) gamma abc second"}}},
      {"plain lines outside the bold names still give options",
       "<h2>S</h2><p>plain text here</p><strong>bold</strong> When on, more<br>Add this",
       {{"plain", "S", "text here"}, {"bold", "S", "When on, more Add this"}}},
      {"first section keeps the key; description filled later",
       "<h2>One</h2><p>dup</p><h2>Two</h2><strong>dup</strong> later text",
       {{"dup", "One", "later text"}}},
  };
  // Each case parses from scratch, so no state carries over between pages.
  for (const PageCase& c : cases) {
    const CatalogMap parsed = parse_options_catalog_from_html(c.html);
    EXPECT_EQ(parsed, entries(c.expected)) << c.what << "\n" << describe(parsed);
  }
}

// One unheaded pair, "early" then "(pre)", comes before the heading, followed by count bold
// options opt100, opt101, … each ending in a line break. The pair is found only by the whole-page
// pass, so whether "early" is present shows whether that pass ran.
std::string page_with_bold_options(int count) {
  std::string html = "<p>early</p><p>(pre)</p><h2>S</h2>";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(100 + i);
    html += "<strong>opt" + n + "</strong> described " + n + "<br>\n";
  }
  return html;
}

// With 49 bold options, the bold parse gives 49 entries. The whole-page pass then adds "early"
// with an empty description and section "(unknown)", for 50 in all. With 50 options the pass is
// skipped, so exactly the 50 options remain.
TEST(Parser, WholePageRunsOnlyBelowFiftyEntries) {
  const CatalogMap below = parse_options_catalog_from_html(page_with_bold_options(49));
  ASSERT_EQ(below.size(), 50u);
  EXPECT_EQ(below.at("early"), (CatalogEntry{"early", "(unknown)", ""}));
  EXPECT_EQ(below.at("opt100"), (CatalogEntry{"opt100", "S", "described 100"}));

  const CatalogMap at = parse_options_catalog_from_html(page_with_bold_options(50));
  EXPECT_EQ(at.size(), 50u);
  EXPECT_FALSE(at.contains("early"));
}

// 5,500,000 repetitions of "w\n" make 11,000,000 bytes after the open h2. The expected result
// treats "Open" as a plain unheaded key with description "w", so the unclosed tag yields no
// section.
TEST(Parser, AHeadingLeftOpenOnALargePageIsNoHeading) {
  // More than 10 MB after the open heading: its lazy search must not run into a step limit.
  std::string html = "<h2>Open w\n";
  for (int i = 0; i < 5'500'000; ++i) html += "w\n";
  html += "<p>opt</p><p>(desc)</p>";
  const CatalogMap parsed = parse_options_catalog_from_html(html);
  EXPECT_EQ(parsed, entries({{"Open", "(unknown)", "w"}, {"opt", "(unknown)", "(desc)"}})) << describe(parsed);
}

// The lone 0xFF byte and the truncated 0xC3 byte each become U+FFFD (EF BF BD). The entry is still
// stored with its section and description.
TEST(Parser, NotUtf8TextIsRepairedNotRejected) {
  const CatalogMap parsed = parse_options_catalog_from_html("<h2>S\xFF</h2><strong>opt</strong> bad \xC3 byte");
  EXPECT_EQ(parsed.at("opt").section, "S\xEF\xBF\xBD");
  EXPECT_EQ(parsed.at("opt").description, "bad \xEF\xBF\xBD byte");
}

// In these cases, br with or without a slash becomes a newline, but "< br / >" does not. Block
// tags become newlines and table cells become spaces. Runs of blank space collapse, and anything
// from "<" to the next ">" is dropped even when it is not a tag, as "1 < 2 and 3 > 2" shows.
TEST(HtmlToText, Replacements) {
  const struct {
    const char* html;
    const char* text;
  } cases[] = {
      {"a<br>b<BR/>c< br\t/>d", "a\nb\nc\nd"},
      {"c< br / >d", "c d"},
      {"<p>x</p><pre>y</pre><thead>z", "\nx\n y z"},
      {"<td>a</td><th>b</th>", " a b "},
      {"a &lt;b&gt; c", "a <b> c"},
      {"a\xC2\xA0\t\r b", "a b"},
      {"x\n \n\n y", "x\n y"},
      {"a \xC2\xA0\n \t\n\xC2\xA0"
       "b\n",
       "a \n b\n"},
      {"a\n\xE2\x80\xA8 \n\t\xC2\xA0z", "a\n z"},
      {"x\n\xE2\x80\xA8\n", "x\n"},
      {"<h3 id=1>T</h3>", "\nT\n"},
      {"x <a\nhref='y'>link</a>", "x link "},
      {"1 < 2 and 3 > 2", "1 2"},
      {"<script>var a = 1;</script>", " var a = 1; "},
  };
  // The helper is static, so it is called without building a parser.
  for (const auto& c : cases) EXPECT_EQ(OptionsListParser::_html_to_text(c.html), c.text) << c.html;
}

// The first call shows references decoded, the line separator, control 0x1F and ideographic space
// each turned into a space, and runs collapsed and trimmed at both ends. Empty and blank-only
// input both give "".
TEST(CleanText, DecodesCollapsesAndTrims) {
  EXPECT_EQ(OptionsListParser::_clean_text("  a&nbsp;&amp;\xE2\x80\xA8"
                                           "b\x1F c \xE3\x80\x80"),
            "a & b c");
  EXPECT_EQ(OptionsListParser::_clean_text(""), "");
  EXPECT_EQ(OptionsListParser::_clean_text("\t\n"), "");
}

}  // namespace
}  // namespace deckhort
