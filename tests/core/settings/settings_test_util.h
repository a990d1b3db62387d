#pragma once

// Helpers the settings.xml tests share: small documents written to a temporary folder.

#include <filesystem>
#include <string>
#include <string_view>

#include "deckhort/settings_diff/identity.h"
#include "support/test_support.h"

namespace deckhort::test {

// Writes `<settings>{body}</settings>` (or the bytes as given when `whole` is set) and returns
// the file's path.
inline std::filesystem::path write_settings(const TempDir& dir, std::string_view name, std::string_view body,
                                            bool whole = false) {
  const std::filesystem::path file = dir / name;
  write_file(file, whole
                       ? std::string(body)
                       : "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>" + std::string(body) + "</settings>");
  return file;
}

inline FlatMap flatten_body(std::string_view body) {
  TempDir dir;
  return flatten_settings_xml(write_settings(dir, "settings.xml", body));
}

}  // namespace deckhort::test
