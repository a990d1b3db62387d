#include <gtest/gtest.h>

#include <string>

#include "deckhort/base/error.h"
#include "deckhort/base/xml_encoding.h"

// The same table runs on Linux (iconv) and under Wine (MultiByteToWideChar and the decoders of
// UTF-16/32): a declared encoding is accepted or refused alike on every system, and decodes to
// the same characters.

namespace deckhort {
namespace {

std::string declared(const std::string& name, const std::string& body_bytes) {
  return "<?xml version=\"1.0\" encoding=\"" + name + "\"?><s>" + body_bytes + "</s>";
}

std::string error_of(const std::string& bytes) {
  try {
    xml_bytes_to_utf8(bytes, "s.xml");
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

TEST(XmlEncodingNames, AcceptedNamesDecodeTheirCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string utf8;
  };
  const Case cases[] = {
      {"ISO-8859-1", "\xFC", "\xC3\xBC"},                 // ü
      {"latin1", "\xDF", "\xC3\x9F"},                     // ß
      {"iso-8859-2", "\xB1", "\xC4\x85"},                 // ą
      {"ISO-8859-5", "\xB0", "\xD0\x90"},                 // А
      {"iso-8859-7", "\xE1", "\xCE\xB1"},                 // α
      {"iso-8859-9", "\xFD", "\xC4\xB1"},                 // ı
      {"iso-8859-15", "\xA4", "\xE2\x82\xAC"},            // €
      {"windows-1250", "\x9A", "\xC5\xA1"},               // š
      {"Windows-1251", "\xC0", "\xD0\x90"},               // А
      {"windows-1252", "\x80", "\xE2\x82\xAC"},           // €
      {"cp1252", "\x84", "\xE2\x80\x9E"},                 // „
      {"windows-1254", "\xF0", "\xC4\x9F"},               // ğ
      {"cp437", "\x81", "\xC3\xBC"},                      // ü
      {"IBM850", "\x94", "\xC3\xB6"},                     // ö
      {"koi8-r", "\xC1", "\xD0\xB0"},                     // а
      {"koi8-u", "\xA4", "\xD1\x94"},                     // є
      {"Shift_JIS", "\x82\xA0", "\xE3\x81\x82"},          // あ
      {"gbk", "\xC4\xE3", "\xE4\xBD\xA0"},                // 你
      {"big5", "\xA4\x40", "\xE4\xB8\x80"},               // 一
      {"euc-kr", "\xB0\xA1", "\xEA\xB0\x80"},             // 가
      {"us-ascii", "abc", "abc"},
      {"UTF-8", "\xC3\xBC", "\xC3\xBC"},
  };
  for (const Case& c : cases) {
    const std::string text = xml_bytes_to_utf8(declared(c.name, c.bytes), "s.xml");
    EXPECT_EQ(text, declared(c.name, c.utf8)) << c.name;
  }
}

TEST(XmlEncodingNames, OtherNamesAreRefusedWithTheName) {
  // utf-7 and the EBCDIC code pages exist on both systems, but settings.xml never uses them.
  for (const char* name : {"x-no-such", "utf-7", "ebcdic-cp-us", "cp037", "iso-8859-1 ", "latin-1", "C:\\x"}) {
    const std::string error = error_of(declared(name, "a"));
    EXPECT_NE(error.find("unbekannte Zeichenkodierung „"), std::string::npos) << name << " -> " << error;
  }
}

TEST(XmlEncodingNames, ByteOrderMarksSelectUtf16AndUtf32) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string utf8;
  };
  // ü and an emoji, which needs a surrogate pair in UTF-16.
  const Case cases[] = {
      {"utf-16le", std::string("\xFF\xFE<\0s\0>\0\xFC\0\x3D\xD8\x00\xDE<\0/\0s\0>\0", 22),
       "<s>\xC3\xBC\xF0\x9F\x98\x80</s>"},
      {"utf-16be", std::string("\xFE\xFF\0<\0s\0>\0\xFC\xD8\x3D\xDE\x00\0<\0/\0s\0>", 22),
       "<s>\xC3\xBC\xF0\x9F\x98\x80</s>"},
      {"utf-32le", std::string("\xFF\xFE\0\0<\0\0\0\xFC\0\0\0\x00\xF6\x01\0", 16), "<\xC3\xBC\xF0\x9F\x98\x80"},
      {"utf-32be", std::string("\0\0\xFE\xFF\0\0\0<\0\0\0\xFC\0\x01\xF6\x00", 16), "<\xC3\xBC\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_bytes_to_utf8(c.bytes, "s.xml"), c.utf8) << c.name;
}

TEST(XmlEncodingNames, ABrokenWideFileIsRefusedAtItsPosition) {
  // A lone high surrogate, then an odd byte at the end.
  const std::string lone = std::string("\xFF\xFE<\0s\0>\0\x3D\xD8", 10);
  EXPECT_NE(error_of(lone).find("Byte passt nicht zur Zeichenkodierung „UTF-16LE“"), std::string::npos)
      << error_of(lone);
  const std::string odd = std::string("\xFF\xFE<\0s\0>", 7);
  EXPECT_NE(error_of(odd).find("(Zeile 1, Spalte 3)"), std::string::npos) << error_of(odd);
}

}  // namespace
}  // namespace deckhort
