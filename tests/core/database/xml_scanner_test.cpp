/*
 * Tests scan_xml, the streaming XML reader that reports elements, end tags and character data by
 * byte offsets to an XmlScanHandler. The Recorder turns each callback into a short string so whole
 * event sequences can be compared. The malformed and well-formed tables are run through both this
 * scanner and parse_xml_bytes, the tree reader used for settings.xml, so the two must agree on
 * what counts as XML.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deckhort/base/error.h"
#include "deckhort/settings_diff/xml_document.h"
#include "deckhort/base/xml_encoding.h"
#include "deckhort/track_database/xml_scanner.h"

namespace deckhort {
namespace {

// Records the depth, the name and the decoded attribute values, so an event reads like 1<s p=v>;
// character data is kept only as its byte length.
class Recorder : public XmlScanHandler {
 public:
  void start_element(std::string_view name, std::span<const XmlAttributeSpan> attributes, std::size_t, std::size_t,
                     bool empty, std::size_t depth) override {
    std::string line = std::to_string(depth) + "<" + std::string(name);
    for (const XmlAttributeSpan& attribute : attributes) {
      line += " " + std::string(attribute.name) + "=" + decode_attribute_value(attribute.raw_value);
    }
    events.push_back(line + (empty ? "/>" : ">"));
  }
  void end_element(std::size_t, std::size_t, std::size_t depth) override {
    events.push_back(std::to_string(depth) + "</");
  }
  void character_data(std::size_t start, std::size_t end, bool white_space_only) override {
    // The length is end - start of the raw span, so an entity counts as the bytes it is written
    // with.
    events.push_back((white_space_only ? "ws:" : "text:") + std::to_string(end - start));
  }
  std::vector<std::string> events;
};

// The scanner's error for the text, as the database reader sees it (encoding checked first).
std::string scanner_error(const std::string& bytes) {
  try {
    // Encoding errors, such as an unknown declared encoding, come from this step, before scanning
    // starts.
    const std::string text = xml_bytes_to_utf8(bytes, "d.xml");
    Recorder recorder;
    scan_xml(text, "d.xml", recorder);
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

// True when parse_xml_bytes throws any Error.
bool tree_reader_refuses(const std::string& bytes) {
  try {
    parse_xml_bytes(bytes, "s.xml");
  } catch (const Error&) {
    return true;
  }
  return false;
}

// Everything the settings.xml reader refuses, the scanner refuses too, naming the file, the
// line and the column.
TEST(XmlScanner, RefusesWhatTheSettingsReaderRefuses) {
  const char* malformed[] = {
      "<s>\n  <a>1</a>\n  <b>2",
      "<s>\n<a>1</b></s>",
      "",
      "   \n",
      "<s/><t/>",
      "<s/>trailing",
      "<s a=\"1\" a=\"2\"/>",
      "<s>&nbsp;</s>",
      "<s a=\"&ext;\"/>",
      "<s>a & b</s>",
      "<s a=\"a & b\"/>",
      "<s>&#0;</s>",
      "<s>&#xD800;</s>",
      "<s>\xC3(</s>",
      "<s>\x01</s>",
      "<s/>\xC2\xA0",
      "<s a=\"<\"/>",
      "<s>a ]]> b</s>",
      "<s><!-- a -- b --></s>",
      "<!-- a ---><s/>",
      " <?xml version=\"1.0\"?><s/>",
      "<s/><?xml version=\"1.0\"?>",
      "<?XML version=\"1.0\"?><s/>",
      "<?xml?><s/>",
      "<?xml encoding=\"UTF-8\"?><s/>",
      "<!DOCTYPE s><!DOCTYPE t><s/>",
      "<s/><!DOCTYPE s>",
      "<?xml version=\"1.0\" encoding=\"x-no-such\"?><s/>",
      "<s a=1/>",
      "<s a=\"1/>",
      "<s><a></s>",
      "</s>",
      "<s><!DOCTYPE x></s>",
      "<s><![CDATA[x</s>",
      "<![CDATA[x]]><s/>",
      "<s><!-- open</s>",
      "<s><? x</s>",
      "<1s/>",
      "<s a=\"1\"b=\"2\"/>",
      "<s></s >x",
      "<s>\n<a b='x\"/>\n</s>",
      "<!DOCTYPE s [<!ENTITY e \"x\">]><s>&e;</s>",
  };
  // Each document must fail in both readers.
  for (const char* bytes : malformed) {
    EXPECT_TRUE(tree_reader_refuses(bytes)) << "settings reader accepts: " << bytes;
    const std::string error = scanner_error(bytes);
    EXPECT_NE(error.find("d.xml: kein gültiges XML"), std::string::npos) << bytes << " -> " << error;
    // An unknown encoding is refused during conversion, which gives no line, so only that case
    // skips the line check.
    if (std::string(bytes).find("x-no-such") == std::string::npos) {
      EXPECT_NE(error.find("Zeile "), std::string::npos) << bytes << " -> " << error;
    }
  }
}

TEST(XmlScanner, ErrorsPointAtTheFault) {
  EXPECT_NE(scanner_error("<a>\n <b x=\"1\">\n  &bogus;\n </b>\n</a>").find("(Zeile 3, Spalte 3): Entität „&bogus;“"),
            std::string::npos);
  EXPECT_NE(scanner_error("<a>\n <b>\n</a>").find("(Zeile 3, Spalte 1): Start- und End-Tag passen nicht"),
            std::string::npos);
  EXPECT_NE(scanner_error("<a>\n <b>")
                .find("(Zeile 2, Spalte 5): Start- und End-Tag passen nicht zusammen (Datei "
                      "abgeschnitten?)"),
            std::string::npos);
}

TEST(XmlScanner, AcceptsWhatTheSettingsReaderAccepts) {
  const char* well_formed[] = {
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<s>\r\n</s>\r\n",
      "<?xml version='1.0'?><!DOCTYPE s [<!ENTITY e \"a>b\"> <!-- c --> ]><s>&#x41;&#66;&lt;</s>",
      "<s a='\"' b=\"'\" c=\"&apos;&quot;&amp;&gt;\">x<?pi data?><!-- c --><![CDATA[<&>]]></s><?after?>",
      "\xEF\xBB\xBF<s:t x.y-z=\"1\"\t\n/>",
      "<s>]]</s>",
      "<s>\xE2\x82\xAC</s>",
  };
  // Each must pass both readers, including an internal DTD entity, a byte order mark and a
  // multibyte character.
  for (const char* bytes : well_formed) {
    EXPECT_FALSE(tree_reader_refuses(bytes)) << bytes;
    EXPECT_EQ(scanner_error(bytes), "(no error)") << bytes;
  }
}

TEST(XmlScanner, ReportsPartsInOrderWithTheirDepth) {
  Recorder recorder;
  const XmlScanFacts facts = scan_xml(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r v=\"8\">\n <s p=\"a&apos;b&#10;c\r\nd\"><t/>x&amp;</s>\n</r>",
      "x", recorder);
  // The line break after the declaration is not reported. ws:2 is the LF and space before <s, and
  // text:6 is the six raw bytes of x&amp;. In p, &#10; gives a line break while the literal CRLF
  // becomes one space.
  const std::vector<std::string> expected = {"0<r v=8>", "ws:2", "1<s p=a'b\nc d>", "2<t/>", "text:6", "1</",
                                             "ws:1",     "0</"};
  EXPECT_EQ(recorder.events, expected);
  // The declared encoding is reported in lower case.
  EXPECT_EQ(facts.declared_encoding, "utf-8");
  // An attribute used &apos;, and no attribute held a raw apostrophe.
  EXPECT_TRUE(facts.apostrophe_reference);
  EXPECT_FALSE(facts.raw_apostrophe_in_attribute);
}

}  // namespace
}  // namespace deckhort
