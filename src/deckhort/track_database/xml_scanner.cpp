/*
 * Checks XML text in one forward sweep with a single cursor and reports its parts to a handler as
 * byte offsets, without building a tree or decoding anything. run() handles the bytes outside the
 * root element and hands every position inside it to scan_content_part, which dispatches on the
 * next bytes to the tag, text, comment, CDATA and instruction scanners. Open element names are
 * kept on a stack of views into the text, so that end tags can be matched and every handler call
 * gets the current depth. The attributes of a tag are collected into one reused vector. The first
 * error throws; otherwise the facts gathered along the way are returned once the whole text has
 * passed.
 */
#include "deckhort/track_database/xml_scanner.h"

#include <cstring>
#include <vector>

#include "deckhort/base/error.h"
#include "deckhort/base/xml_encoding.h"
#include "deckhort/base/text.h"

namespace deckhort {

namespace {

bool is_xml_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The name characters the settings.xml reader accepts: ASCII letters, '_', ':' and every
// non-ASCII byte start a name; digits, '-' and '.' may follow.
bool is_name_start(char c) {
  // The cast makes the bytes of multi-byte UTF-8 sequences compare as 0x80 or more instead of as
  // negative chars, so every byte of such a sequence is accepted in a name.
  const auto u = static_cast<unsigned char>(c);
  return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u == ':' || u >= 0x80;
}

bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// Longest distance from "&" to its ";" that the settings.xml reader accepts.
constexpr std::size_t MAX_REFERENCE_SPAN = 40;

// The names and attribute spans passed to the handler are views into the scanned text, so they
// stay valid only as long as that text does.
class Scanner {
 public:
  Scanner(std::string_view text, std::string_view source_name, XmlScanHandler& handler)
      : text_(text), source_name_(source_name), handler_(handler) {}

  XmlScanFacts run() {
    bool root_seen = false;
    bool doctype_seen = false;
    // While an element is open, every byte is element content. Once the root closes, the stack is
    // empty again and the outside rules below apply to the rest, so trailing text or a second
    // element after the root fails.
    while (pos_ < text_.size()) {
      if (!open_.empty()) {
        scan_content_part();
        continue;
      }
      const char c = text_[pos_];
      if (is_xml_space(c)) {
        ++pos_;
      } else if (c != '<' || at("<![CDATA[")) {
        fail("Text außerhalb des Wurzelelements", pos_);
      } else if (at("<?")) {
        scan_processing_instruction();
      } else if (at("<!--")) {
        scan_comment();
      } else if (at("<!DOCTYPE")) {
        if (doctype_seen || root_seen) fail("Dokumenttyp-Deklaration an falscher Stelle", pos_);
        doctype_seen = true;
        scan_doctype();
      } else if (at("</")) {
        fail("End-Tag ohne Start-Tag", pos_);
      } else {
        if (root_seen) fail("mehr als ein Wurzelelement", pos_);
        root_seen = true;
        scan_start_tag();
      }
    }
    // A text that ends with elements still open, such as a cut-off file, fails at its last offset.
    if (!root_seen) fail("kein Wurzelelement", text_.size());
    if (!open_.empty()) fail("Start- und End-Tag passen nicht zusammen (Datei abgeschnitten?)", text_.size());
    return facts_;
  }

 private:
  [[noreturn]] void fail(std::string_view reason, std::size_t offset) const {
    throw Error(std::string(source_name_) + ": kein gültiges XML (" + xml_position_text(text_, offset) +
                "): " + std::string(reason));
  }

  // Near the end of the text, the compared substring is shorter than the literal, so the test
  // yields false rather than reading past the end.
  bool at(std::string_view literal) const { return text_.compare(pos_, literal.size(), literal) == 0; }

  std::size_t find(std::string_view literal, std::size_t from) const { return text_.find(literal, from); }

  void skip_space() {
    while (pos_ < text_.size() && is_xml_space(text_[pos_])) ++pos_;
  }

  std::string_view scan_name(std::string_view reason) {
    const std::size_t start = pos_;
    if (pos_ >= text_.size() || !is_name_start(text_[pos_])) fail(reason, pos_);
    while (pos_ < text_.size() && is_name_char(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Checks the reference starting at the "&" and returns the offset just past its ";".
  std::size_t check_reference(std::size_t amp, std::size_t limit) {
    const std::size_t semicolon = text_.find(';', amp);
    // The ";" must lie before `limit` (the end of the current text run or attribute value) and at
    // most 40 bytes after the "&". With "&" at offset 10, a ";" at 50 passes and one at 51 fails.
    // A missing ";" gives npos, which is never below the limit.
    if (semicolon >= limit || semicolon - amp > MAX_REFERENCE_SPAN) fail("„&“ ohne abschließendes „;“", amp);
    const std::string_view name = text_.substr(amp + 1, semicolon - amp - 1);
    // No output string is given, so only the yes-or-no answer of append_xml_reference is used
    // here; decoding is left to decode_attribute_value.
    if (!append_xml_reference(nullptr, name)) {
      fail("Entität „&" + displayable(name) +
               ";“ wird nicht aufgelöst (nur die fünf vordefinierten und Zeichenreferenzen sind erlaubt)",
           amp);
    }
    if (name == "apos") facts_.apostrophe_reference = true;
    if (name == "gt") facts_.greater_than_reference = true;
    return semicolon + 1;
  }

  void scan_content_part() {
    // The order of the prefix tests matters: "</", the comment and CDATA must be tried before the
    // "<!" catch-all, and a start tag is whatever is left.
    if (text_[pos_] != '<') {
      scan_text();
    } else if (at("</")) {
      scan_end_tag();
    } else if (at("<!--")) {
      scan_comment();
    } else if (at("<![CDATA[")) {
      // The search starts 9 bytes on, just past "<![CDATA[", so the opener's own brackets cannot
      // be taken for the close. The handler gets the whole section including its markup, never
      // marked as white space only.
      const std::size_t close = find("]]>", pos_ + 9);
      if (close == std::string_view::npos) fail("fehlerhafter CDATA-Abschnitt", pos_);
      handler_.character_data(pos_, close + 3, false);
      pos_ = close + 3;
    } else if (at("<?")) {
      scan_processing_instruction();
    } else if (at("<!")) {
      fail("unbekanntes Konstrukt nach „<“", pos_);
    } else {
      scan_start_tag();
    }
  }

  void scan_text() {
    const std::size_t start = pos_;
    const void* lt = std::memchr(text_.data() + start, '<', text_.size() - start);
    const std::size_t end = lt ? static_cast<std::size_t>(static_cast<const char*>(lt) - text_.data()) : text_.size();
    bool white_space_only = true;
    for (std::size_t i = start; i < end;) {
      const char c = text_[i];
      if (c == '&') {
        // check_reference returns the offset past ";", so the bytes of the reference are not
        // examined again for "]]>" or white space.
        i = check_reference(i, end);
        white_space_only = false;
        continue;
      }
      if (c == ']' && text_.compare(i, 3, "]]>") == 0) fail("„]]>“ im Text", i);
      if (!is_xml_space(c)) white_space_only = false;
      ++i;
    }
    handler_.character_data(start, end, white_space_only);
    pos_ = end;
  }

  void scan_attribute_value(std::string_view name) {
    // Precondition: pos_ is on the opening quote. Only the same quote character ends the value, so
    // the other kind may appear inside it; a literal "'" can therefore only be met in a value
    // quoted with '"'.
    const char quote = text_[pos_];
    const std::size_t start = pos_ + 1;
    const void* found = std::memchr(text_.data() + start, quote, text_.size() - start);
    if (!found) fail("fehlerhaftes Attribut", pos_);
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(found) - text_.data());
    for (std::size_t i = start; i < end;) {
      const char c = text_[i];
      if (c == '&') {
        i = check_reference(i, end);
        continue;
      }
      if (c == '<') fail("„<“ im Wert des Attributs „" + displayable(name) + "“", i);
      if (c == '\'') facts_.raw_apostrophe_in_attribute = true;
      if (c == '>') facts_.raw_greater_than_in_attribute = true;
      ++i;
    }
    for (const XmlAttributeSpan& earlier : attributes_) {
      if (earlier.name == name) fail("Attribut „" + displayable(name) + "“ doppelt", start);
    }
    attributes_.push_back(XmlAttributeSpan{name, text_.substr(start, end - start), start, quote});
    pos_ = end + 1;
  }

  // Attributes up to "/>" or ">"; returns true for "/>".
  bool scan_attributes(std::string_view bad_tag_reason) {
    // attributes_ is reused for every tag, so the span a handler receives is refilled by the next
    // start tag and must be copied if it is to be kept.
    attributes_.clear();
    while (true) {
      const std::size_t before_space = pos_;
      skip_space();
      if (at("/>")) {
        pos_ += 2;
        return true;
      }
      if (at(">")) {
        ++pos_;
        return false;
      }
      // Each attribute needs white space in front of it. In `<a x='1'y='2'>` the cursor stands on
      // "y" with nothing skipped, so the tag fails. The same check stops a tag cut off by the end
      // of the text.
      if (pos_ == before_space || pos_ >= text_.size()) fail(bad_tag_reason, pos_);
      const std::string_view name = scan_name(bad_tag_reason);
      skip_space();
      if (!at("=")) fail("fehlerhaftes Attribut", pos_);
      ++pos_;
      skip_space();
      if (!at("\"") && !at("'")) fail("fehlerhaftes Attribut", pos_);
      scan_attribute_value(name);
    }
  }

  void scan_start_tag() {
    const std::size_t start = pos_;
    ++pos_;
    const std::string_view name = scan_name("unbekanntes Konstrukt nach „<“");
    const bool empty = scan_attributes("fehlerhaftes Start-Tag");
    // The depth is taken before the push, so the root reports 0. An empty element is never pushed
    // and so gets no end_element.
    handler_.start_element(name, attributes_, start, pos_, empty, open_.size());
    if (!empty) open_.push_back(name);
  }

  void scan_end_tag() {
    const std::size_t start = pos_;
    pos_ += 2;
    const std::string_view name = scan_name("fehlerhaftes End-Tag");
    skip_space();
    if (!at(">")) fail("fehlerhaftes End-Tag", pos_);
    ++pos_;
    // open_ is never empty here, because content parts are only scanned while an element is open.
    // The depth passed to end_element, taken after the pop, equals the one its start tag reported.
    if (name != open_.back()) fail("Start- und End-Tag passen nicht zusammen (Datei abgeschnitten?)", start);
    open_.pop_back();
    handler_.end_element(start, pos_, open_.size());
  }

  void scan_comment() {
    const std::size_t start = pos_;
    const std::size_t close = find("-->", pos_ + 4);
    if (close == std::string_view::npos) fail("fehlerhafter Kommentar", start);
    const std::string_view body = text_.substr(pos_ + 4, close - pos_ - 4);
    // A body ending in "-" is refused because the comment then closed with "--->". In "<!-- a
    // --->" the first "-->" begins at the second dash, which leaves the body " a -".
    if (body.find("--") != std::string_view::npos || (!body.empty() && body.back() == '-')) {
      fail("„--“ innerhalb eines Kommentars", start);
    }
    pos_ = close + 3;
  }

  // "<?xml ...?>" is the declaration and belongs at the very first byte only (in any spelling
  // of "xml"); any other processing instruction is passed over.
  void scan_processing_instruction() {
    const std::size_t start = pos_;
    pos_ += 2;
    const std::string_view target = scan_name("fehlerhafte XML-Deklaration oder Verarbeitungsanweisung");
    // OR-ing with 0x20 folds ASCII upper case to lower case, so "XML" and "Xml" also count as the
    // declaration and then fail below, since they are not exactly "xml". A target such as
    // "xml-stylesheet" is longer than three bytes and stays an ordinary instruction.
    const bool declaration =
        target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l';
    if (declaration && (start != 0 || target != "xml")) fail("XML-Deklaration nicht am Dateianfang", start);
    if (declaration) {
      scan_declaration();
      return;
    }
    const std::size_t close = find("?>", pos_);
    // Any other instruction needs a "?>", and any text after its target must be set off by white
    // space: "<?pi?>" and "<?pi data?>" both pass.
    if (close == std::string_view::npos || (close != pos_ && !is_xml_space(text_[pos_]))) {
      fail("fehlerhafte XML-Deklaration oder Verarbeitungsanweisung", start);
    }
    pos_ = close + 2;
  }

  void scan_declaration() {
    const std::size_t close = find("?>", pos_);
    if (close == std::string_view::npos) fail("fehlerhafte XML-Deklaration oder Verarbeitungsanweisung", 0);
    bool first = true;
    while (true) {
      const std::size_t before_space = pos_;
      skip_space();
      if (pos_ == close) break;
      if (pos_ == before_space || pos_ > close) fail("fehlerhafte XML-Deklaration oder Verarbeitungsanweisung", pos_);
      const std::string_view name = scan_name("fehlerhafte XML-Deklaration oder Verarbeitungsanweisung");
      if (first && name != "version") fail("XML-Deklaration ohne „version“", 0);
      first = false;
      skip_space();
      // The quote is read directly after the "=", so white space may precede "=" but not follow
      // it: `version = "1.0"` fails, unlike in an element's attributes.
      const char quote = pos_ + 1 < close ? text_[pos_ + 1] : '\0';
      if (!at("=") || (quote != '"' && quote != '\'')) {
        fail("fehlerhafte XML-Deklaration oder Verarbeitungsanweisung", pos_);
      }
      // close is the first "?>", so a value containing "?>" ends past it and fails.
      const std::size_t value_end = text_.find(quote, pos_ + 2);
      if (value_end >= close) fail("fehlerhafte XML-Deklaration oder Verarbeitungsanweisung", pos_);
      // Only the encoding value is kept, lower-cased in ASCII. Other pseudo-attributes after
      // version are checked for form and otherwise ignored.
      if (name == "encoding") {
        std::string value(text_.substr(pos_ + 2, value_end - pos_ - 2));
        for (char& c : value) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        facts_.declared_encoding = std::move(value);
      }
      pos_ = value_end + 1;
    }
    if (first) fail("XML-Deklaration ohne „version“", 0);
    pos_ = close + 2;
  }

  // The document type is checked for its brackets and quotes and then passed over: none of
  // its declarations is ever used.
  void scan_doctype() {
    const std::size_t start = pos_;
    pos_ += 9;
    int depth = 0;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      // A quoted string is skipped whole, so brackets and ">" inside it do not count; an unclosed
      // quote fails.
      if (c == '"' || c == '\'') {
        const std::size_t close = text_.find(c, pos_ + 1);
        if (close == std::string_view::npos) break;
        pos_ = close + 1;
        continue;
      }
      // Inside the subset, a comment is scanned under the comment rules, and its content counts
      // neither towards brackets nor as the closing ">".
      if (depth > 0 && at("<!--")) {
        scan_comment();
        continue;
      }
      if (c == '[') ++depth;
      if (c == ']' && --depth < 0) break;
      ++pos_;
      // Only a ">" at depth 0 ends the declaration. A "]" without its "[", or the end of the text,
      // fails at the declaration's start.
      if (c == '>' && depth == 0) return;
    }
    fail("fehlerhafte Dokumenttyp-Deklaration", start);
  }

  std::string_view text_;
  std::string_view source_name_;
  XmlScanHandler& handler_;
  std::size_t pos_ = 0;
  std::vector<std::string_view> open_;
  std::vector<XmlAttributeSpan> attributes_;
  XmlScanFacts facts_;
};

}  // namespace

// Handler calls made before an error have already taken place when the Error is thrown.
XmlScanFacts scan_xml(std::string_view text, std::string_view source_name, XmlScanHandler& handler) {
  return Scanner(text, source_name, handler).run();
}

// Relies on the scanner's checks: every "&" in raw has its ";". The cursor jumps to that ";", and
// the loop's increment then moves past it.
std::string decode_attribute_value(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c == '&') {
      const std::size_t semicolon = raw.find(';', i);
      append_xml_reference(&out, raw.substr(i + 1, semicolon - i - 1));
      i = semicolon;
    } else if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') {
      // One line end, one space.
    } else if (c == '\t' || c == '\n' || c == '\r') {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace deckhort
