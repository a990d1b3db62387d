/*
 * Writes an XmlDocument back as text, depth first, using an explicit stack of open and close
 * steps. An open step writes an element's start tag, attributes and text. A close step writes its
 * end tag and tail. The whole output then gets platform line ends.
 */
#include "deckhort/settings_diff/xml_writer.h"

#include <string_view>
#include <vector>

#include "deckhort/base/text.h"

namespace deckhort {

namespace {

// The escapes of element text; `in_attribute` adds those an attribute value in double quotes needs,
// so that quotes and line breaks survive a re-read.
void append_escaped(std::string& out, std::string_view text, bool in_attribute) {
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        continue;
      case '<':
        out += "&lt;";
        continue;
      case '>':
        out += "&gt;";
        continue;
      default:
        break;
    }
    // In element text, quotes and whitespace stay literal.
    if (!in_attribute) {
      out.push_back(c);
      continue;
    }
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      // Line breaks and tabs become character references because an XML parser normalizes them to
      // spaces in attribute values; a single quote needs no escape inside double quotes.
      case '\r':
        out += "&#13;";
        break;
      case '\n':
        out += "&#10;";
        break;
      case '\t':
        out += "&#09;";
        break;
      default:
        out.push_back(c);
    }
  }
}

void append_text_escaped(std::string& out, std::string_view text) { append_escaped(out, text, false); }

void append_attribute_escaped(std::string& out, std::string_view value) { append_escaped(out, value, true); }

// An empty text counts as none, so an element with text "" and no children is self-closed and
// comes back without text.
bool has_text(const XmlElement& element) { return element.text && !element.text->empty(); }

}  // namespace

std::string serialize_settings_xml(const XmlDocument& document) {
  std::string out = "<?xml version='1.0' encoding='utf-8'?>\n";
  // Explicit stack instead of recursion; an entry with `closing` set writes the end tag and tail.
  struct Step {
    const XmlElement* element;
    bool closing;
  };
  std::vector<Step> stack{{document.root(), false}};
  while (!stack.empty()) {
    const Step step = stack.back();
    stack.pop_back();
    const XmlElement& element = *step.element;
    const bool is_root = step.element == document.root();
    if (step.closing) {
      out += "</";
      out += element.tag;
      out.push_back('>');
      // The root's tail is never written, so character data after the document element is dropped.
      if (!is_root && element.tail) append_text_escaped(out, *element.tail);
      continue;
    }
    out.push_back('<');
    out += element.tag;
    for (const auto& [name, value] : element.attributes) {
      out.push_back(' ');
      out += name;
      out += "=\"";
      append_attribute_escaped(out, value);
      out.push_back('"');
    }
    if (!has_text(element) && element.children.empty()) {
      out += " />";
      if (!is_root && element.tail) append_text_escaped(out, *element.tail);
      continue;
    }
    out.push_back('>');
    if (element.text) append_text_escaped(out, *element.text);
    // The close step is pushed before the children, and they in reverse, so the first child pops
    // first and the end tag follows the last child's subtree.
    stack.push_back({step.element, true});
    for (auto child = element.children.rbegin(); child != element.children.rend(); ++child) {
      stack.push_back({*child, false});
    }
  }
  return with_platform_line_ends(out);
}

}  // namespace deckhort
