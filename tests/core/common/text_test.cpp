/*
 * Unit tests for the text helpers, the copy-reason tally and the JSON reader and writer. Each test
 * calls a function directly with literal input and compares its exact output. The inputs cover
 * trimming and blank checks with the program's whitespace set, line splitting over several kinds
 * of break, UTF-8 checks, counting and repair, CopyStats counting and rendering, and the strict
 * JSON parsing and fixed JSON formatting.
 */
#include <gtest/gtest.h>

#include "deckhort/platform/json_file.h"
#include "deckhort/base/result.h"
#include "deckhort/base/text.h"

namespace deckhort {
namespace {

// trim strips only at both ends: the inner space in "a b" stays, and U+200B in the next case is
// kept because it is not in the set.
TEST(Text, TrimUsesTheProgramsWhitespaceSet) {
  EXPECT_EQ(trim("\x1C\xC2\xA0 a b \xE3\x80\x80\t"), "a b");  // U+001C, NBSP, U+3000
  EXPECT_EQ(trim("\xE2\x80\x8B" "a"), "\xE2\x80\x8B" "a");      // U+200B is not white space
  EXPECT_TRUE(is_blank(" \xE2\x80\xA8\r\n"));
  EXPECT_FALSE(is_blank(" x "));
  EXPECT_TRUE(is_blank(""));
  // The trailing space is still removed even though an invalid byte comes right before it.
  EXPECT_EQ(trim("a\xFF "), "a\xFF");  // an invalid byte is kept, never taken for white space
}

TEST(Text, SplitLinesTreatsCrLfAsOneBreakAndDropsTheFinalBreak) {
  using Lines = std::vector<std::string>;
  // CR LF counts as one break, while CR, LF, the vertical tab and the multibyte break each end a
  // line. The final LF adds no empty last line, so the result has six pieces.
  EXPECT_EQ(split_lines("a\r\nb\rc\nd\x0B" "e\xC2\x85" "f\n"), (Lines{"a", "b", "c", "d", "e", "f"}));
  // Two LFs in a row give an empty line between them, so empty lines inside the text are kept.
  EXPECT_EQ(split_lines("a\n\nb"), (Lines{"a", "", "b"}));
  // Empty input yields no lines at all, not one empty line.
  EXPECT_EQ(split_lines(""), Lines{});
  EXPECT_EQ(split_lines("\x1F"), Lines{"\x1F"});  // U+001F is white space but no line break
}

TEST(Text, Utf8Helpers) {
  EXPECT_TRUE(is_valid_utf8("K\xC3\xB6ln"));
  // The same word with one single byte in place of the two-byte sequence is invalid UTF-8.
  EXPECT_FALSE(is_valid_utf8("K\xF6ln"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // an encoded surrogate
  // Five bytes give four code points, because the two-byte sequence counts once.
  EXPECT_EQ(code_point_count("K\xC3\xB6ln"), 4u);
  // displayable replaces only the invalid byte with a three-byte sequence and keeps the rest of
  // the text.
  EXPECT_EQ(displayable("K\xF6ln"), "K\xEF\xBF\xBDln");
  // A four-byte sequence must survive the round trip through UTF-32 unchanged.
  EXPECT_EQ(u32_to_utf8(utf8_to_u32("\xF0\x9F\x8E\xA7")), "\xF0\x9F\x8E\xA7");
}

// Six COPY_FAIL calls are all counted, but only five examples are stored. An empty example is
// counted without creating an example list, so examples_for returns nullptr for ACCESS_DENIED.
// add_reason leaves skipped untouched. render_reasons lists reasons in first-seen order, not
// sorted, and gives "{}" when there are none.
TEST(CopyStats, AddReasonKeepsOrderAndAtMostFiveExamples) {
  CopyStats stats;
  for (int i = 1; i <= 6; ++i) stats.add_reason("COPY_FAIL", "f" + std::to_string(i));
  stats.add_reason("ACCESS_DENIED", "");
  EXPECT_EQ(stats.reason_count("COPY_FAIL"), 6);
  ASSERT_NE(stats.examples_for("COPY_FAIL"), nullptr);
  EXPECT_EQ(stats.examples_for("COPY_FAIL")->size(), 5u);
  EXPECT_EQ(stats.examples_for("ACCESS_DENIED"), nullptr);
  EXPECT_EQ(stats.skipped, 0);
  EXPECT_EQ(render_reasons(stats), "{'COPY_FAIL': 6, 'ACCESS_DENIED': 1}");
  EXPECT_EQ(render_reasons(CopyStats{}), "{}");
}

// Every rejection is a std::runtime_error: three leading bytes before the object, an invalid byte
// inside a string, and input that ends early. Accepted objects keep their keys in document order,
// so "b" comes first.
TEST(JsonFile, RejectsWhatTheToolNeverWrites) {
  EXPECT_THROW(parse_json_text("\xEF\xBB\xBF{}"), std::runtime_error);
  EXPECT_THROW(parse_json_text("{\"a\": \"\xFF\"}"), std::runtime_error);
  EXPECT_THROW(parse_json_text("{\"a\": "), std::runtime_error);
  EXPECT_EQ(parse_json_text("{\"b\": 1, \"a\": 2}").begin().key(), "b");
}

// to_json_text indents by two spaces, writes an empty object as {}, and escapes quotes but not
// non-ASCII text. with_platform_line_ends turns the expected LFs into the platform's line ends.
TEST(JsonFile, WritesTwoSpaceIndentationWithoutEscapingNonAscii) {
  const ordered_json value = {{"name", "Köln \"x\""}, {"empty", ordered_json::object()}, {"list", {1, 2}}};
  EXPECT_EQ(to_json_text(value),
            with_platform_line_ends(
                "{\n  \"name\": \"Köln \\\"x\\\"\",\n  \"empty\": {},\n  \"list\": [\n    1,\n    2\n  ]\n}"));
}

}  // namespace
}  // namespace deckhort
