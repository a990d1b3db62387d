#include "deckhort/settings_diff/identity.h"

#include <algorithm>
#include <vector>

#include "deckhort/text.h"

namespace deckhort {

namespace {

using Attribute = std::pair<std::string, std::string>;

// The attributes other than `modified`, sorted by name.
std::vector<const Attribute*> identity_attributes(const XmlElement& element) {
  std::vector<const Attribute*> out;
  out.reserve(element.attributes.size());
  for (const Attribute& attribute : element.attributes) {
    if (attribute.first != "modified") out.push_back(&attribute);
  }
  std::sort(out.begin(), out.end(), [](const Attribute* a, const Attribute* b) { return a->first < b->first; });
  return out;
}

std::string join_attributes(const std::vector<const Attribute*>& attributes, char separator) {
  std::string out;
  for (std::size_t i = 0; i < attributes.size(); ++i) {
    const Attribute* attribute = attributes[i];
    if (i > 0) out.push_back(separator);
    out += attribute->first;
    out.push_back('=');
    out += attribute->second;
  }
  return out;
}

// Depth first with an explicit stack, parent before children, siblings from the last to the
// first; the visitor sees each element with its path. No recursion: a document nested a
// hundred thousand levels deep must not exhaust the call stack.
template <typename Element, typename Visit>
void walk(Element& root, Visit&& visit) {
  std::vector<std::pair<Element*, std::string>> stack;
  stack.emplace_back(&root, root.tag);
  while (!stack.empty()) {
    auto [element, path] = std::move(stack.back());
    stack.pop_back();
    visit(path, *element);
    for (XmlElement* child : element->children) {
      std::string child_path;
      child_path.reserve(path.size() + 1 + child->tag.size());
      child_path.append(path).push_back('/');
      child_path.append(child->tag);
      stack.emplace_back(child, std::move(child_path));
    }
  }
}

}  // namespace

std::string _node_identity(std::string_view path, const XmlElement& element) {
  std::string key(path);
  const std::string* name = element.attribute("name");
  if (name && !name->empty()) {
    key += "|@name=";
    key += *name;
    return key;
  }
  const std::vector<const Attribute*> attributes = identity_attributes(element);
  if (!attributes.empty()) {
    key.push_back('|');
    key += join_attributes(attributes, ',');
  }
  return key;
}

std::string _node_value(const XmlElement& element) {
  if (const std::string* value = element.attribute("value")) return *value;
  if (element.text) {
    std::string text = trim(*element.text);
    if (!text.empty()) return text;
  }
  return join_attributes(identity_attributes(element), ';');
}

FlatMap flatten_settings_tree(const XmlElement& root) {
  FlatMap map;
  walk(root, [&](const std::string& path, const XmlElement& element) {
    if (element.attributes.empty() && (!element.text || is_blank(*element.text))) return;
    // A later visit is an earlier element in document order: it replaces the entry.
    map.insert_or_assign(_node_identity(path, element), FlatEntry{path, _node_value(element)});
  });
  return map;
}

FlatMap flatten_settings_xml(const std::filesystem::path& xml_path) {
  const XmlDocument document = parse_xml_file(xml_path);
  return flatten_settings_tree(*document.root());
}

LookupMap _build_lookup_by_key(XmlElement& root) {
  LookupMap map;
  walk(root, [&](const std::string& path, XmlElement& element) {
    // The first visit is the last element in document order: it stays.
    map.try_emplace(_node_identity(path, element), &element);
  });
  return map;
}

ParsedIdentityKey _parse_identity_key(std::string_view key) {
  ParsedIdentityKey parsed;
  const std::size_t bar = key.find('|');
  if (bar == std::string_view::npos) {
    parsed.path = std::string(key);
    return parsed;
  }
  parsed.path = std::string(key.substr(0, bar));
  const std::string_view rest = key.substr(bar + 1);
  constexpr std::string_view name_prefix = "@name=";
  if (rest.substr(0, name_prefix.size()) == name_prefix) {
    parsed.attributes["name"] = std::string(rest.substr(name_prefix.size()));
    return parsed;
  }
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t comma = rest.find(',', start);
    if (comma == std::string_view::npos) comma = rest.size();
    const std::string_view piece = rest.substr(start, comma - start);
    const std::size_t equals = piece.find('=');
    if (equals != std::string_view::npos) {
      parsed.attributes[std::string(piece.substr(0, equals))] = std::string(piece.substr(equals + 1));
    }
    start = comma + 1;
  }
  return parsed;
}

std::string _tag_from_path(std::string_view path) {
  if (path.empty()) return {};
  const std::size_t slash = path.rfind('/');
  return trim(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string option_tag_from_identity(std::string_view key) { return _tag_from_path(key.substr(0, key.find('|'))); }

}  // namespace deckhort
