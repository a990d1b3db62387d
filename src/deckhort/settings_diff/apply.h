#pragma once

// Writing selected differences from a source settings.xml into a target settings.xml. Nothing
// is ever removed from the target: keys are only added or overwritten.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "deckhort/settings_diff/diff.h"
#include "deckhort/settings_diff/xml_document.h"

namespace deckhort {

// config/settings_rules.json in the package folder: the rules both merges classify with.
std::filesystem::path shipped_rules_path();

// Walks `path` from `root` (its first segment names the root and is not compared); for each
// further segment goes to the first child with that tag or appends a new one. Returns the
// element reached.
XmlElement& _ensure_path(XmlDocument& document, XmlElement& root, std::string_view path);

// The German refusal for a target settings.xml the user has locked against writing (some DJs
// do, so that VirtualDJ cannot change it); absent when it may be written.
std::optional<std::string> settings_write_refusal(const std::filesystem::path& target_xml);

// Reads and parses both files, applies each selected item whose key the source has, then keeps
// the target's bytes as "<target>.bak" (when `backup_target` and the target exists; whatever
// stood under that name is replaced, a link is never followed) and writes the target
// atomically (also when nothing was applied), so it is never left half-written. Both files keep
// the target's permission bits and owner; a target that is a link is written through it.
// Throws deckhort::Error with the refusal, before writing anything, when the target is locked,
// not a regular file or not well-formed, and with the file and the reason when a file cannot
// be read or written (the target then stays as it was).
void apply_selected_to_target(const std::filesystem::path& source_xml, const std::filesystem::path& target_xml,
                              const std::vector<DiffItem>& diffs, bool backup_target = true);

// Differences with the shipped rules, selected exactly when their key is in `selected_keys`,
// applied with a backup copy. Throws deckhort::Error "Rules file not found: {path}" before
// touching anything when the shipped rules file is missing.
void merge_selected(const std::filesystem::path& source_xml, const std::filesystem::path& target_xml,
                    const std::vector<std::string>& selected_keys);

// Applies the `portable` and `risk` differences; returns how many it handed to the apply step
// (keys only the target has included, although they change nothing).
std::int64_t merge_auto(const std::filesystem::path& source_xml, const std::filesystem::path& target_xml);

void merge_selected_keys(const std::filesystem::path& backup_settings_xml,
                         const std::filesystem::path& target_settings_xml,
                         const std::vector<std::string>& selected_keys);

}  // namespace deckhort
