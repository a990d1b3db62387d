#include "deckhort/settings_diff/apply.h"

#include <set>
#include <unordered_map>
#include <unordered_set>

#include "deckhort/base/error.h"
#include "deckhort/base/text.h"
#include "deckhort/platform/file_attributes.h"
#include "deckhort/platform/file_io.h"
#include "deckhort/platform/resources.h"
#include "deckhort/settings_diff/identity.h"
#include "deckhort/settings_diff/xml_writer.h"

namespace deckhort {

namespace {

std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = path.find('/', start);
    segments.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

XmlElement* first_child_with_tag(const XmlElement& parent, std::string_view tag) {
  for (XmlElement* child : parent.children) {
    if (child->tag == tag) return child;
  }
  return nullptr;
}

// Applies the items to one parsed target, creating elements the target lacks.
class TargetEditor {
 public:
  // `claimed`: the target elements that items of this run write to under their own key.
  TargetEditor(XmlDocument& target, LookupMap& lookup, std::unordered_set<const XmlElement*> claimed)
      : target_(target), lookup_(lookup), claimed_(std::move(claimed)) {}

  // The element to write the item into; absent when there is no sound place for it.
  XmlElement* element_for(const std::string& key, bool& created) {
    created = false;
    if (const auto it = lookup_.find(key); it != lookup_.end()) return it->second;
    const ParsedIdentityKey parsed = _parse_identity_key(key);
    const std::vector<std::string_view> segments = split_path(parsed.path);
    XmlElement* parent = nullptr;
    XmlElement* element = target_.root();
    // The walk does not compare the root's tag, so paths in the target start with its own.
    std::string path = element->tag;
    for (std::size_t i = 1; i < segments.size(); ++i) {
      parent = element;
      path.push_back('/');
      path.append(segments[i]);
      XmlElement* existing = first_child_with_tag(*parent, segments[i]);
      if (!existing || i + 1 < segments.size()) {
        element = existing ? existing : &append(*parent, segments[i], path);
        if (!existing && i + 1 == segments.size()) created = true;
        continue;
      }
      // The target has an element where the key points, but under another identity.
      if (reusable(*existing, parsed, path)) {
        element = existing;
      } else {
        element = &append(*parent, segments[i], path);
        created = true;
      }
    }
    if (!parent && !reusable(*element, parsed, path)) return nullptr;
    if (created) {
      for (const auto& [name, value] : identity_key_attributes(key)) element->set_attribute(name, value);
    }
    claimed_.insert(element);
    lookup_[key] = element;
    return element;
  }

 private:
  // The same option with other attribute values: the path's only element, and neither it nor
  // the key names a setting. Another setting is never overwritten, and neither is an element
  // that another item of this run writes to or has created: two selected keys of one path are
  // two settings, and both must arrive.
  bool reusable(const XmlElement& existing, const ParsedIdentityKey& parsed, const std::string& path) {
    if (parsed.attributes.contains("name") || existing.attribute("name")) return false;
    if (claimed_.contains(&existing)) return false;
    return path_count(path) == 1;
  }

  XmlElement& append(XmlElement& parent, std::string_view tag, const std::string& path) {
    if (const auto it = path_counts_.find(path); it != path_counts_.end()) ++it->second;
    return target_.append_child(parent, std::string(tag));
  }

  std::size_t path_count(const std::string& path) {
    auto it = path_counts_.find(path);
    if (it == path_counts_.end()) {
      it = path_counts_.emplace(path, count_elements_with_path(*target_.root(), path)).first;
    }
    return it->second;
  }

  XmlDocument& target_;
  LookupMap& lookup_;
  std::unordered_set<const XmlElement*> claimed_;
  std::unordered_map<std::string, std::size_t> path_counts_;
};

void copy_source_into(const XmlElement& source, XmlElement& target, bool created, const std::string& key) {
  if (const std::string* value = source.attribute("value")) target.set_attribute("value", *value);
  for (const auto& [name, value] : source.attributes) {
    if (name != "modified") target.set_attribute(name, value);
  }
  if (created) {
    // Reading a key cuts attribute values at commas; a piece that is not an attribute of the
    // source must not stay on the new element.
    for (const auto& [name, value] : _parse_identity_key(key).attributes) {
      if (!source.attribute(name)) target.remove_attribute(name);
    }
  }
  if (source.text && !is_blank(*source.text)) target.text = *source.text;
}

}  // namespace

std::optional<std::string> settings_write_refusal(const std::filesystem::path& target_xml) {
  if (platform::user_may_write(target_xml)) return std::nullopt;
  return "Ziel settings.xml ist schreibgeschützt, nichts geändert: " + path_text(target_xml);
}

std::filesystem::path shipped_rules_path() { return package_dir() / "config" / "settings_rules.json"; }

XmlElement& _ensure_path(XmlDocument& document, XmlElement& root, std::string_view path) {
  const std::vector<std::string_view> segments = split_path(path);
  XmlElement* element = &root;
  for (std::size_t i = 1; i < segments.size(); ++i) {
    XmlElement* child = first_child_with_tag(*element, segments[i]);
    element = child ? child : &document.append_child(*element, std::string(segments[i]));
  }
  return *element;
}

void apply_selected_to_target(const std::filesystem::path& source_xml, const std::filesystem::path& target_xml,
                              const std::vector<DiffItem>& diffs, bool backup_target) {
  if (const std::optional<std::string> refusal = settings_write_refusal(target_xml)) throw Error(*refusal);
  XmlDocument source = parse_xml_file(source_xml);
  // Read once: the .bak copy holds exactly the bytes the new file was made from.
  std::optional<std::string> target_bytes;
  std::error_code ec;
  if (std::filesystem::exists(target_xml, ec)) target_bytes = read_file_bytes(target_xml);
  XmlDocument target =
      target_bytes ? parse_xml_bytes(*target_bytes, path_text(target_xml)) : parse_xml_file(target_xml);
  std::vector<std::string> keys;
  for (const DiffItem& item : diffs) {
    if (item.selected) keys.push_back(item.key);
  }
  const LookupMap source_lookup = lookup_keys(*source.root(), keys);
  LookupMap target_lookup = lookup_keys(*target.root(), keys);
  // An item only the target has writes nothing, so its element stays free for a changed option.
  std::unordered_set<const XmlElement*> claimed;
  for (const auto& [key, element] : target_lookup) {
    if (source_lookup.contains(key)) claimed.insert(element);
  }
  TargetEditor editor(target, target_lookup, std::move(claimed));
  for (const DiffItem& item : diffs) {
    if (!item.selected) continue;
    const auto source_it = source_lookup.find(item.key);
    if (source_it == source_lookup.end()) continue;
    bool created = false;
    XmlElement* element = editor.element_for(item.key, created);
    if (element) copy_source_into(*source_it->second, *element, created, item.key);
  }
  if (backup_target && target_bytes) {
    std::filesystem::path backup = target_xml;
    backup += ".bak";
    write_file_atomically(backup, *target_bytes, target_xml);
  }
  write_file_atomically(target_xml, serialize_settings_xml(target));
}

namespace {

std::vector<DiffItem> diffs_with_shipped_rules(const std::filesystem::path& source_xml,
                                               const std::filesystem::path& target_xml) {
  const std::filesystem::path rules = shipped_rules_path();
  if (!std::filesystem::exists(rules)) throw Error("Rules file not found: " + path_text(rules));
  return diff_settings(source_xml, target_xml, rules);
}

}  // namespace

void merge_selected(const std::filesystem::path& source_xml, const std::filesystem::path& target_xml,
                    const std::vector<std::string>& selected_keys) {
  std::vector<DiffItem> diffs = diffs_with_shipped_rules(source_xml, target_xml);
  const std::set<std::string> wanted(selected_keys.begin(), selected_keys.end());
  for (DiffItem& item : diffs) item.selected = wanted.contains(item.key);
  apply_selected_to_target(source_xml, target_xml, diffs, true);
}

std::int64_t merge_auto(const std::filesystem::path& source_xml, const std::filesystem::path& target_xml) {
  std::vector<DiffItem> chosen;
  for (DiffItem& item : diffs_with_shipped_rules(source_xml, target_xml)) {
    if (item.selected && item.category != CATEGORY_VOLATILE) chosen.push_back(std::move(item));
  }
  apply_selected_to_target(source_xml, target_xml, chosen, true);
  return static_cast<std::int64_t>(chosen.size());
}

void merge_selected_keys(const std::filesystem::path& backup_settings_xml,
                         const std::filesystem::path& target_settings_xml,
                         const std::vector<std::string>& selected_keys) {
  merge_selected(backup_settings_xml, target_settings_xml, selected_keys);
}

}  // namespace deckhort
