/*
 * Checks parse_xml_bytes, which turns raw settings.xml bytes into an XmlDocument tree. The
 * encoding comes from a byte order mark or the declaration, and all text comes out as UTF-8. Text
 * and tails keep their white space with CRLF read as LF, comments and processing instructions
 * vanish, and attribute order is kept. Malformed input throws Error, whose message names the file,
 * gives a reason in German and states line and column.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "deckhort/base/error.h"
#include "deckhort/settings_diff/identity.h"
#include "deckhort/settings_diff/xml_document.h"
#include "settings_test_util.h"

namespace deckhort {
namespace {

// Widens ASCII to two bytes per character, with the zero byte first for big-endian and second for
// little-endian. Non-ASCII characters are spliced in separately by the callers.
std::string utf16(std::string_view ascii, bool big_endian) {
  std::string out;
  for (char c : ascii) {
    if (big_endian) out.push_back('\0');
    out.push_back(c);
    if (!big_endian) out.push_back('\0');
  }
  return out;
}

// Returns the parse error text, or a marker when parsing succeeds, so that a case that parses
// shows up as a failed find.
std::string error_of(std::string bytes) {
  try {
    parse_xml_bytes(std::move(bytes), "s.xml");
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(XmlEncoding, HonoursByteOrderMarksAndDeclarations) {
  // "Grüße" in each encoding must come out as the same UTF-8 value.
  const std::string expected =
      "Gr\xC3\xBC\xC3\x9F"
      "e";
  const std::string latin1_body =
      "<s><o>Gr\xFC\xDF"
      "e</o></s>";
  struct Case {
    const char* name;
    std::string bytes;
  };
  // The declaration itself is two bytes wide here, so the parser must detect the width from the
  // bytes before it can read the encoding name; the case without a byte order mark depends on
  // this.
  const std::string utf16_le_doc = utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><s><o>Gr", false) +
                                   std::string("\xFC\0\xDF\0", 4) + utf16("e</o></s>", false);
  const std::string utf16_be_doc = utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><s><o>Gr", true) +
                                   std::string("\0\xFC\0\xDF", 4) + utf16("e</o></s>", true);
  const Case cases[] = {
      {"utf-8", "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s><o>" + expected + "</o></s>"},
      {"utf-8 bom", "\xEF\xBB\xBF<s><o>" + expected + "</o></s>"},
      {"iso-8859-1", "<?xml version='1.0' encoding='ISO-8859-1'?>" + latin1_body},
      {"windows-1252", "<?xml version=\"1.0\" encoding=\"windows-1252\" ?>" + latin1_body},
      {"utf-16le bom", "\xFF\xFE" + utf16_le_doc},
      {"utf-16be bom", "\xFE\xFF" + utf16_be_doc},
      {"utf-16le without bom", utf16_le_doc},
  };
  for (const Case& c : cases) {
    const XmlDocument document = parse_xml_bytes(c.bytes, c.name);
    ASSERT_EQ(document.root()->children.size(), 1u) << c.name;
    EXPECT_EQ(document.root()->children[0]->text, expected) << c.name;
  }
  // The euro sign sits at 0x80 in windows-1252 only.
  const XmlDocument euro = parse_xml_bytes("<?xml version=\"1.0\" encoding=\"cp1252\"?><s a=\"\x80\"/>", "euro");
  EXPECT_EQ(euro.root()->attributes[0].second, "\xE2\x82\xAC");
}

// The comment splits a's text into x and y, which join as "xy". The instruction disappears, so the
// spaces around it merge into a's tail "  \n\t". CDATA stays literal and joins the decoded &amp;,
// and each CRLF reads as LF. The root has no tail at all, even though a line break follows it.
TEST(XmlDocumentTree, KeepsWhiteSpaceTextAndTailsAndDropsCommentsAndInstructions) {
  const XmlDocument document = parse_xml_bytes(
      "<?xml version=\"1.0\"?>\r\n<!DOCTYPE s>\r\n<s>\r\n\t<a>x<!-- c -->y</a> <?pi z?> "
      "\r\n\t<b><![CDATA[<&>]]>&amp;</b>"
      "\r\n</s>\r\n",
      "tree");
  const XmlElement& root = *document.root();
  EXPECT_EQ(root.text, "\n\t");
  ASSERT_EQ(root.children.size(), 2u);
  EXPECT_EQ(root.children[0]->text, "xy");
  EXPECT_EQ(root.children[0]->tail, "  \n\t");
  EXPECT_EQ(root.children[1]->text, "<&>&");
  EXPECT_EQ(root.children[1]->tail, "\n");
  EXPECT_FALSE(root.tail);
}

// A literal newline inside an attribute value becomes a space, while character references keep
// newline and tab. Attributes stay in written order, not sorted.
TEST(XmlDocumentTree, AttributesKeepOrderAndNormaliseLiteralLineBreaks) {
  const XmlDocument document = parse_xml_bytes("<s z=\"1\" a=\"x\ny\" m=\"&#10;&#9;&quot;'\"/>", "attrs");
  const auto& attributes = document.root()->attributes;
  ASSERT_EQ(attributes.size(), 3u);
  EXPECT_EQ(attributes[0].first, "z");
  EXPECT_EQ(attributes[1].second, "x y");
  EXPECT_EQ(attributes[2].second, "\n\t\"'");
}

TEST(XmlDocumentErrors, NameFileReasonLineAndColumn) {
  struct Case {
    const char* bytes;
    const char* expected;
  };
  const Case cases[] = {
      {"<s>\n  <a>1</a>\n  <b>2", "s.xml: kein gültiges XML (Zeile 3, Spalte "},
      {"<s>\n<a>1</b></s>", "Zeile 2"},
      {"", "kein Wurzelelement"},
      {"<s/><t/>", "mehr als ein Wurzelelement"},
      {"<s/>trailing", "Text außerhalb des Wurzelelements"},
      {"<s a=\"1\" a=\"2\"/>", "Attribut „a“ doppelt"},
      {"<s>&nbsp;</s>", "Entität „&nbsp;“ wird nicht aufgelöst"},
      {"<s>a & b</s>", "„&“ ohne abschließendes „;“"},
      {"<s>&#0;</s>", "Entität „&#0;“"},
      {"<s>\xC3(</s>", "ungültige UTF-8-Bytefolge"},
      {"<s>\x01</s>", "Steuerzeichen"},
      {"<s/>\xC2\xA0", "Text außerhalb des Wurzelelements"},
      {"<s a=\"<\"/>", "„<“ im Wert des Attributs „a“"},
      {"<s>a ]]> b</s>", "„]]>“ im Text"},
      {"<s><!-- a -- b --></s>", "„--“ innerhalb eines Kommentars"},
      {"<!-- a ---><s/>", "„--“ innerhalb eines Kommentars"},
      {" <?xml version=\"1.0\"?><s/>", "XML-Deklaration nicht am Dateianfang"},
      {"<s/><?xml version=\"1.0\"?>", "XML-Deklaration nicht am Dateianfang"},
      {"<?XML version=\"1.0\"?><s/>", "XML-Deklaration nicht am Dateianfang"},
      {"<?xml?><s/>", "XML-Deklaration ohne „version“"},
      {"<!DOCTYPE s><!DOCTYPE t><s/>", "Dokumenttyp-Deklaration an falscher Stelle"},
      {"<s/><!DOCTYPE s>", "Dokumenttyp-Deklaration an falscher Stelle"},
      {"<?xml version=\"1.0\" encoding=\"x-no-such\"?><s/>", "unbekannte Zeichenkodierung „x-no-such“"},
      {"<?xml version=\"1.0\" encoding=\"../../etc/passwd\"?><s/>", "unbekannte Zeichenkodierung"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(error_of(c.bytes).find(c.expected), std::string::npos) << c.bytes << " -> " << error_of(c.bytes);
  }
}

// Builds a chain of entities, each made of ten references to the previous one, plus an external
// entity. References to them must be refused unexpanded and quickly, while an internal subset that
// nothing uses is discarded.
TEST(XmlDocumentErrors, EntityDeclarationsAreNeverExpanded) {
  std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE s [\n<!ENTITY lol0 \"lol\">\n";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
    for (int j = 0; j < 10; ++j) laughs += "&lol" + std::to_string(i - 1) + ";";
    laughs += "\">\n";
  }
  laughs += "<!ENTITY ext SYSTEM \"file:///etc/passwd\">\n]>\n";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_NE(error_of(laughs + "<s>&lol9;</s>").find("„&lol9;“ wird nicht aufgelöst"), std::string::npos);
  EXPECT_NE(error_of(laughs + "<s a=\"&ext;\"/>").find("„&ext;“"), std::string::npos);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // Declared but unused, the document type is simply dropped.
  const XmlDocument document = parse_xml_bytes(laughs + "<s>ok</s>", "unused");
  EXPECT_EQ(document.root()->text, "ok");
}

// Reading a file that does not exist throws an Error whose message contains the file name.
TEST(XmlDocumentErrors, UnreadableFileNamesIt) {
  test::TempDir dir;
  try {
    flatten_settings_xml(dir / "missing.xml");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("missing.xml"), std::string::npos);
  }
}

}  // namespace
}  // namespace deckhort
