/*
 * Tests the settings XML writer in three ways. A parsed document with comments, a processing
 * instruction, entities, CDATA and non-ASCII text must be written byte for byte as expected.
 * Elements added after parsing must land in a fixed place. A document nested 100,000 deep must
 * still serialize. Expected strings are written with "\n" and passed through
 * with_platform_line_ends before comparing.
 */
#include <gtest/gtest.h>

#include <string>

#include "deckhort/settings_diff/xml_document.h"
#include "deckhort/settings_diff/xml_writer.h"
#include "deckhort/base/text.h"
#include "support/test_support.h"

namespace deckhort {
namespace {

TEST(XmlWriter, WritesTheFixedFormByteForByte) {
  const std::string input =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<!-- head -->\r\n"
      "<settings>\r\n"
      "\t<!-- about audio -->\r\n"
      "\t<audio name=\"Deck &quot;1&quot;\" q='it&apos;s' crlf=\"&#13;&#10;&#9;x\"></audio>\r\n"
      "\t<text>a &lt; b &amp; c &gt; d <![CDATA[<raw>]]></text>\r\n"
      "\t<?pi x?>\r\n"
      "\t<empty></empty>\r\n"
      "\t<umlaut>Gr\xC3\xBC\xC3\x9F"
      "e &#x263A;</umlaut>\r\n"
      "</settings>\r\n";
  // In the written form, comments and the processing instruction vanish but the tab before them
  // stays, leaving "\t" lines, and the head comment disappears with its line end. The declaration
  // uses single quotes and "utf-8". &apos; becomes a literal quote and &#9; becomes &#09;. CDATA
  // content is escaped, empty elements self-close, &#x263A; becomes its UTF-8 bytes, and nothing
  // follows the root's end tag.
  const std::string expected =
      "<?xml version='1.0' encoding='utf-8'?>\n"
      "<settings>\n"
      "\t\n"
      "\t<audio name=\"Deck &quot;1&quot;\" q=\"it's\" crlf=\"&#13;&#10;&#09;x\" />\n"
      "\t<text>a &lt; b &amp; c &gt; d &lt;raw&gt;</text>\n"
      "\t\n"
      "\t<empty />\n"
      "\t<umlaut>Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x98\xBA</umlaut>\n"
      "</settings>";
  EXPECT_EQ(serialize_settings_xml(parse_xml_bytes(input, "in")), with_platform_line_ends(expected));
}

TEST(XmlWriter, NewElementsStandUnindentedBeforeTheParentsEndTag) {
  XmlDocument document = parse_xml_bytes("<s>\n\t<a>1</a>\n</s>", "in");
  XmlElement& added = document.append_child(*document.root(), "b");
  added.set_attribute("value", "2");
  // Added elements get no whitespace: <b> follows the parsed "\n" text and </s> follows </b>
  // directly.
  document.append_child(added, "c").text = "x";
  EXPECT_EQ(serialize_settings_xml(document),
            with_platform_line_ends(
                "<?xml version='1.0' encoding='utf-8'?>\n<s>\n\t<a>1</a>\n<b value=\"2\"><c>x</c></b></s>"));
}

TEST(XmlWriter, DeepDocumentsNeedNoCallStack) {
  constexpr int depth = 100'000;
  std::string body;
  for (int i = 0; i < depth; ++i) body += "<d>";
  for (int i = 0; i < depth; ++i) body += "</d>";
  const std::string written = serialize_settings_xml(parse_xml_bytes(body, "deep"));
  // The innermost empty <d> becomes "<d />" (5 bytes) and every other level adds "<d>" and "</d>"
  // (7 bytes), so depth 2 would give "<d><d /></d>", 12 bytes, after the declaration and one line
  // end.
  EXPECT_EQ(written.size(), std::string("<?xml version='1.0' encoding='utf-8'?>").size() + platform_line_end().size() +
                                (depth - 1) * 7 + 5);
}

}  // namespace
}  // namespace deckhort
