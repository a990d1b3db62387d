/*
 * Turns XML bytes into the program's own element tree and refuses anything that is not well-formed
 * XML, with a German message giving the position. parse_xml_bytes converts the bytes to UTF-8
 * text, lets pugixml parse it, and hands the result to TreeBuilder. build first checks the
 * top-level nodes: a single root, only white space outside it, and the declaration, document type
 * and comments in their allowed places. It then copies the elements with an explicit stack.
 * TreeBuilder decodes text and attribute values itself. XmlDocument creates every element through
 * make_root or append_child and links children to parents by pointer.
 */
#include "deckhort/settings_diff/xml_document.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <pugixml.hpp>

#include "deckhort/base/error.h"
#include "deckhort/platform/file_io.h"
#include "deckhort/base/xml_encoding.h"
#include "deckhort/base/text.h"

namespace deckhort {

namespace {

// No comments, processing instructions, declaration or document type in the tree; references
// are decoded here rather than by pugixml, which would leave unknown ones in place unnoticed.
// Fragment mode only so that text outside the root element reaches the tree and can be refused;
// the single root is checked here.
// Comments, the declaration and the document type are parsed only to be checked, never kept.
constexpr unsigned PARSE_OPTIONS = pugi::parse_cdata | pugi::parse_ws_pcdata | pugi::parse_eol |
                                   pugi::parse_wconv_attribute | pugi::parse_fragment | pugi::parse_comments |
                                   pugi::parse_declaration | pugi::parse_doctype;

// Statuses with no text of their own, such as file or I/O errors, fall to the general
// "Lesefehler".
std::string status_reason(pugi::xml_parse_status status) {
  switch (status) {
    case pugi::status_out_of_memory:
      return "nicht genug Arbeitsspeicher";
    case pugi::status_unrecognized_tag:
      return "unbekanntes Konstrukt nach „<“";
    case pugi::status_bad_pi:
      return "fehlerhafte XML-Deklaration oder Verarbeitungsanweisung";
    case pugi::status_bad_comment:
      return "fehlerhafter Kommentar";
    case pugi::status_bad_cdata:
      return "fehlerhafter CDATA-Abschnitt";
    case pugi::status_bad_doctype:
      return "fehlerhafte Dokumenttyp-Deklaration";
    case pugi::status_bad_pcdata:
      return "fehlerhafter Text";
    case pugi::status_bad_start_element:
      return "fehlerhaftes Start-Tag";
    case pugi::status_bad_attribute:
      return "fehlerhaftes Attribut";
    case pugi::status_bad_end_element:
      return "fehlerhaftes End-Tag";
    case pugi::status_end_element_mismatch:
      return "Start- und End-Tag passen nicht zusammen (Datei abgeschnitten?)";
    case pugi::status_no_document_element:
      return "kein Wurzelelement";
    default:
      return "Lesefehler";
  }
}

class TreeBuilder {
 public:
  // Holds views only; parse_xml_bytes keeps the text and name alive for as long as the builder is
  // used.
  TreeBuilder(std::string_view text, std::string_view source_name) : text_(text), source_name_(source_name) {}

  [[noreturn]] void fail(std::string_view reason, std::ptrdiff_t offset) const {
    std::string message = std::string(source_name_) + ": kein gültiges XML";
    // A negative offset leaves out the position; otherwise xml_position_text turns the byte offset
    // into a readable position.
    if (offset >= 0) message += " (" + xml_position_text(text_, static_cast<std::size_t>(offset)) + ")";
    throw Error(message + ": " + std::string(reason));
  }

  // Decodes the five predefined entities and character references; anything else is refused,
  // so an entity declared in a document type is never expanded.
  std::string decode(const char* raw, std::ptrdiff_t offset) const {
    const std::string_view in(raw);
    // Text without "&" is copied unchanged without scanning further.
    if (in.find('&') == std::string_view::npos) return std::string(in);
    std::string out;
    out.reserve(in.size());
    std::size_t pos = 0;
    while (pos < in.size()) {
      const std::size_t amp = in.find('&', pos);
      if (amp == std::string_view::npos) {
        out.append(in.substr(pos));
        break;
      }
      out.append(in.substr(pos, amp - pos));
      const std::size_t semicolon = in.find(';', amp);
      // A ";" more than 40 bytes after the "&" counts as missing, so a stray "&" is not paired
      // with a far-off ";"; "R&D" with no later ";" fails here.
      if (semicolon == std::string_view::npos || semicolon - amp > 40) fail("„&“ ohne abschließendes „;“", offset);
      const std::string_view name = in.substr(amp + 1, semicolon - amp - 1);
      // Any name that append_xml_reference does not accept stops the whole parse rather than being
      // kept as text.
      if (!append_xml_reference(&out, name)) {
        fail("Entität „&" + displayable(name) +
                 ";“ wird nicht aufgelöst (nur die fünf vordefinierten und "
                 "Zeichenreferenzen sind erlaubt)",
             offset);
      }
      pos = semicolon + 1;
    }
    return out;
  }

  // pugixml lets through a few things that XML forbids; they are refused like any other fault.
  void check_comment(pugi::xml_node node) const {
    const std::string_view value(node.value());
    // XML forbids "--" inside a comment and a comment ending in "-", which would form "--->".
    if (value.find("--") != std::string_view::npos || (!value.empty() && value.back() == '-')) {
      fail("„--“ innerhalb eines Kommentars", node.offset_debug());
    }
  }

  void add_character_data(XmlElement& parent, XmlElement* last_child, pugi::xml_node node) const {
    // "]]>" is refused in ordinary text only; CDATA content is taken verbatim and never decoded.
    if (node.type() == pugi::node_pcdata && std::string_view(node.value()).find("]]>") != std::string_view::npos) {
      fail("„]]>“ im Text", node.offset_debug());
    }
    std::string chunk =
        node.type() == pugi::node_cdata ? std::string(node.value()) : decode(node.value(), node.offset_debug());
    // Text after the last child element goes to that child's tail, otherwise to the element's own
    // text, and adjacent chunks are joined: "<a>x<b/>y<![CDATA[z]]></a>" gives a.text "x" and
    // b.tail "yz".
    std::optional<std::string>& slot = last_child ? last_child->tail : parent.text;
    if (slot) {
      *slot += chunk;
    } else {
      slot = std::move(chunk);
    }
  }

  void copy_attributes(XmlElement& element, pugi::xml_node node) const {
    for (pugi::xml_attribute attribute : node.attributes()) {
      std::string name = attribute.name();
      // Duplicates are found against the attributes copied so far, through a linear scan.
      if (element.attribute(name)) fail("Attribut „" + displayable(name) + "“ doppelt", node.offset_debug());
      // Checked on the raw value before decoding, so "&lt;" is accepted and becomes "<", while a
      // literal "<" is refused.
      if (std::strchr(attribute.value(), '<')) {
        fail("„<“ im Wert des Attributs „" + displayable(name) + "“", node.offset_debug());
      }
      element.attributes.emplace_back(std::move(name), decode(attribute.value(), node.offset_debug()));
    }
  }

  // The declaration only as the very first bytes, with a version; one document type, before the
  // root element; comments anywhere but with no "--" inside.
  void check_prolog_node(pugi::xml_node node, bool first, bool after_root, bool& doctype_seen) const {
    switch (node.type()) {
      case pugi::node_declaration:
        // offset_debug() points just past "<?".
        if (!first || node.offset_debug() != 2 || std::string_view(node.name()) != "xml") {
          fail("XML-Deklaration nicht am Dateianfang", node.offset_debug());
        }
        // With no attributes, pugixml's empty attribute has an empty name, so a declaration
        // without attributes fails here as well.
        if (std::string_view(node.first_attribute().name()) != "version") {
          fail("XML-Deklaration ohne „version“", node.offset_debug());
        }
        break;
      case pugi::node_doctype:
        if (doctype_seen || after_root) fail("Dokumenttyp-Deklaration an falscher Stelle", node.offset_debug());
        doctype_seen = true;
        break;
      case pugi::node_comment:
        check_comment(node);
        break;
      default:
        break;
    }
  }

  XmlDocument build(const pugi::xml_document& parsed) const {
    pugi::xml_node root_node;
    // True only while the first top-level node is examined, so a declaration anywhere later is
    // refused.
    bool first = true;
    bool doctype_seen = false;
    for (pugi::xml_node node : parsed.children()) {
      if (node.type() == pugi::node_element) {
        if (root_node) fail("mehr als ein Wurzelelement", node.offset_debug());
        root_node = node;
      } else if (node.type() == pugi::node_cdata ||
                 (node.type() == pugi::node_pcdata &&
                  std::strspn(node.value(), " \t\r\n") != std::strlen(node.value()))) {
        // Outside the root XML allows its own four white-space characters and nothing else.
        fail("Text außerhalb des Wurzelelements", node.offset_debug());
      } else {
        // after_root is true once the root has been seen, which puts a later document type in the
        // wrong place.
        check_prolog_node(node, first, static_cast<bool>(root_node), doctype_seen);
      }
      first = false;
    }
    // With no root the position points at the end of the text.
    if (!root_node) fail("kein Wurzelelement", static_cast<std::ptrdiff_t>(text_.size()));

    XmlDocument document;
    XmlElement& root = document.make_root(root_node.name());
    // An explicit stack instead of recursion keeps deep nesting off the call stack; children are
    // popped in reverse, but each is appended to its parent while the parent is processed, so the
    // tree keeps document order.
    std::vector<std::pair<pugi::xml_node, XmlElement*>> stack{{root_node, &root}};
    while (!stack.empty()) {
      auto [node, element] = stack.back();
      stack.pop_back();
      copy_attributes(*element, node);
      // Reset for each element, so text before its first child element goes to the element's own
      // text.
      XmlElement* last_child = nullptr;
      for (pugi::xml_node child : node.children()) {
        if (child.type() == pugi::node_element) {
          last_child = &document.append_child(*element, child.name());
          stack.emplace_back(child, last_child);
        } else if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
          add_character_data(*element, last_child, child);
        } else if (child.type() == pugi::node_comment) {
          // Comments inside elements are checked and dropped; processing instructions never reach
          // the tree, since they are not requested from pugixml.
          check_comment(child);
        }
      }
    }
    return document;
  }

 private:
  std::string_view text_;
  std::string_view source_name_;
};

}  // namespace

// Returns the first attribute with that name, or null when there is none.
const std::string* XmlElement::attribute(std::string_view name) const {
  for (const auto& [key, value] : attributes) {
    if (key == name) return &value;
  }
  return nullptr;
}

// An existing attribute keeps its position and gets the new value; a new one goes at the end.
void XmlElement::set_attribute(std::string_view name, std::string_view value) {
  for (auto& [key, existing] : attributes) {
    if (key == name) {
      existing = value;
      return;
    }
  }
  attributes.emplace_back(std::string(name), std::string(value));
}

void XmlElement::remove_attribute(std::string_view name) {
  // Removes every attribute with that name; a missing name changes nothing.
  std::erase_if(attributes, [&](const auto& attribute) { return attribute.first == name; });
}

XmlElement& XmlDocument::make_root(std::string tag) {
  XmlElement& element = elements_.emplace_back();
  element.tag = std::move(tag);
  // The new element becomes the root; build adds its attributes and children afterwards.
  root_ = &element;
  return element;
}

XmlElement& XmlDocument::append_child(XmlElement& parent, std::string tag) {
  XmlElement& element = elements_.emplace_back();
  element.tag = std::move(tag);
  // Children are linked in the order of the calls, which build makes document order.
  parent.children.push_back(&element);
  return element;
}

XmlDocument parse_xml_bytes(std::string bytes, std::string_view source_name) {
  // Converting first means pugixml always gets UTF-8, and every offset in a message refers to this
  // converted text.
  const std::string text = xml_bytes_to_utf8(std::move(bytes), source_name);
  pugi::xml_document parsed;
  const pugi::xml_parse_result result =
      parsed.load_buffer(text.data(), text.size(), PARSE_OPTIONS, pugi::encoding_utf8);
  // The builder is created before the result is checked, so parse failures use the same message
  // form as the builder's own checks.
  TreeBuilder builder(text, source_name);
  if (!result) builder.fail(status_reason(result.status), result.offset);
  return builder.build(parsed);
}

XmlDocument parse_xml_file(const std::filesystem::path& file) {
  // The path text is the source name that begins every error message.
  return parse_xml_bytes(read_file_bytes(file), path_text(file));
}

}  // namespace deckhort
