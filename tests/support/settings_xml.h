#pragma once

#include <string>

namespace deckhort::test {

// A settings.xml as VirtualDJ writes it, with `options` (element lines) inside <options>.
inline std::string options_settings_xml(const std::string& options) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n\t<options>\n" + options + "\t</options>\n</settings>\n";
}

}  // namespace deckhort::test
