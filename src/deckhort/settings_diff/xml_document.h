#pragma once

// The parsed form of a settings.xml: elements with their tag, ordered attributes, text, tail and
// children. Comments, processing instructions and the document type declaration are not kept;
// the character data around them is (it joins the text or tail it stands in).

#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace deckhort {

struct XmlElement {
  std::string tag;
  // In document order; names are unique within one element.
  std::vector<std::pair<std::string, std::string>> attributes;
  // Character data between the start tag and the first child (or the end tag); absent when none.
  std::optional<std::string> text;
  // Character data after the end tag up to the next tag; absent when none.
  std::optional<std::string> tail;
  std::vector<XmlElement*> children;

  const std::string* attribute(std::string_view name) const;
  // Replaces the value in place, or appends the attribute after the existing ones.
  void set_attribute(std::string_view name, std::string_view value);
  void remove_attribute(std::string_view name);
};

// Owns every element of one tree. Elements never move once made, so pointers stay valid while
// the apply step adds elements.
class XmlDocument {
 public:
  XmlDocument() = default;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;
  XmlDocument(XmlDocument&&) = default;
  XmlDocument& operator=(XmlDocument&&) = default;

  XmlElement* root() const { return root_; }
  XmlElement& make_root(std::string tag);
  // A new element with the tag, no attributes and no text, as the parent's last child.
  XmlElement& append_child(XmlElement& parent, std::string tag);
  std::size_t element_count() const { return elements_.size(); }

 private:
  std::deque<XmlElement> elements_;
  XmlElement* root_ = nullptr;
};

// Parses XML bytes in any encoding it declares (or announces by a byte-order mark) into a tree.
// Entity references other than the five predefined ones are refused, never resolved. Throws
// deckhort::Error naming `source_name`, the reason, and line and column.
XmlDocument parse_xml_bytes(std::string bytes, std::string_view source_name);

// Reads and parses the file; a file that cannot be read throws deckhort::Error too.
XmlDocument parse_xml_file(const std::filesystem::path& file);

}  // namespace deckhort
