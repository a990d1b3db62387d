#include "deckhort/settings_diff/identity.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"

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
// first; the visitor sees each element with its path and depth (the root has depth 1). No
// recursion, and one path buffer cut back to the parent's length before each step, so a
// document nested a hundred thousand levels deep costs neither call stack nor quadratic copying.
template <typename Element, typename Visit>
void walk(Element& root, Visit&& visit) {
  struct Item {
    Element* element;
    std::size_t parent_length;  // npos for the root
    std::size_t depth;
  };
  constexpr std::size_t no_parent = std::string::npos;
  std::string path;
  std::vector<Item> stack{{&root, no_parent, 1}};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    if (item.parent_length == no_parent) {
      path = item.element->tag;
    } else {
      path.resize(item.parent_length);
      path.push_back('/');
      path += item.element->tag;
    }
    visit(static_cast<const std::string&>(path), *item.element, item.depth);
    for (XmlElement* child : item.element->children) stack.push_back({child, path.size(), item.depth + 1});
  }
}

// Identity keys repeat the whole path, so a pathologically deep document would need memory
// quadratic in its depth; past this many bytes of keys the document is refused instead.
constexpr std::size_t MAX_KEY_BYTES = std::size_t{256} << 20;

class KeyBudget {
 public:
  void spend(std::size_t bytes) {
    spent_ += bytes;
    if (spent_ > MAX_KEY_BYTES) {
      throw Error("settings.xml ist zu tief verschachtelt: die Identitäts-Keys würden mehr als 256 MiB belegen.");
    }
  }

 private:
  std::size_t spent_ = 0;
};

std::size_t segment_count(std::string_view path) {
  return static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1;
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
  KeyBudget budget;
  walk(root, [&](const std::string& path, const XmlElement& element, std::size_t) {
    if (element.attributes.empty() && (!element.text || is_blank(*element.text))) return;
    std::string key = _node_identity(path, element);
    budget.spend(key.size() + path.size());
    // A later visit is an earlier element in document order: it replaces the entry.
    map.insert_or_assign(std::move(key), FlatEntry{path, _node_value(element)});
  });
  return map;
}

FlatMap flatten_settings_xml(const std::filesystem::path& xml_path) {
  const XmlDocument document = parse_xml_file(xml_path);
  return flatten_settings_tree(*document.root());
}

LookupMap _build_lookup_by_key(XmlElement& root) {
  LookupMap map;
  KeyBudget budget;
  walk(root, [&](const std::string& path, XmlElement& element, std::size_t) {
    std::string key = _node_identity(path, element);
    budget.spend(key.size());
    // The first visit is the last element in document order: it stays.
    map.try_emplace(std::move(key), &element);
  });
  return map;
}

LookupMap lookup_keys(XmlElement& root, const std::vector<std::string>& keys) {
  std::unordered_set<std::string> wanted_keys(keys.begin(), keys.end());
  std::unordered_set<std::string> wanted_paths;
  std::unordered_set<std::size_t> wanted_depths;
  for (const std::string& key : keys) {
    const std::string_view path = std::string_view(key).substr(0, key.find('|'));
    wanted_paths.emplace(path);
    wanted_depths.insert(segment_count(path));
  }
  LookupMap map;
  walk(root, [&](const std::string& path, XmlElement& element, std::size_t depth) {
    if (!wanted_depths.contains(depth) || !wanted_paths.contains(path)) return;
    std::string key = _node_identity(path, element);
    if (wanted_keys.contains(key)) map.try_emplace(std::move(key), &element);
  });
  return map;
}

std::size_t count_elements_with_path(const XmlElement& root, std::string_view path) {
  const std::size_t depth_wanted = segment_count(path);
  std::size_t count = 0;
  walk(root, [&](const std::string& element_path, const XmlElement&, std::size_t depth) {
    if (depth == depth_wanted && element_path == path) ++count;
  });
  return count;
}

std::vector<std::pair<std::string, std::string>> identity_key_attributes(std::string_view key) {
  std::vector<std::pair<std::string, std::string>> attributes;
  const std::size_t bar = key.find('|');
  if (bar == std::string_view::npos) return attributes;
  const std::string_view rest = key.substr(bar + 1);
  constexpr std::string_view name_prefix = "@name=";
  if (rest.substr(0, name_prefix.size()) == name_prefix) {
    attributes.emplace_back("name", std::string(rest.substr(name_prefix.size())));
    return attributes;
  }
  // Name -> index in `attributes`, so that a long key with many pieces stays linear.
  std::unordered_map<std::string, std::size_t> positions;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t comma = rest.find(',', start);
    if (comma == std::string_view::npos) comma = rest.size();
    const std::string_view piece = rest.substr(start, comma - start);
    const std::size_t equals = piece.find('=');
    if (equals != std::string_view::npos) {
      std::string name(piece.substr(0, equals));
      const auto [position, added] = positions.try_emplace(name, attributes.size());
      if (added) {
        attributes.emplace_back(std::move(name), std::string(piece.substr(equals + 1)));
      } else {
        attributes[position->second].second = std::string(piece.substr(equals + 1));
      }
    }
    start = comma + 1;
  }
  return attributes;
}

ParsedIdentityKey _parse_identity_key(std::string_view key) {
  ParsedIdentityKey parsed;
  parsed.path = std::string(key.substr(0, key.find('|')));
  for (auto& [name, value] : identity_key_attributes(key)) parsed.attributes[std::move(name)] = std::move(value);
  return parsed;
}

std::string _tag_from_path(std::string_view path) {
  if (path.empty()) return {};
  const std::size_t slash = path.rfind('/');
  return trim(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string option_tag_from_identity(std::string_view key) { return _tag_from_path(key.substr(0, key.find('|'))); }

}  // namespace deckhort
