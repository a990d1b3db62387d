#pragma once

// Writing a settings.xml tree back: a fixed declaration line, attributes in their stored order,
// childless elements self-closed as "<tag />", text and tails as stored, platform line ends.

#include <string>

#include "deckhort/settings_diff/xml_document.h"

namespace deckhort {

std::string serialize_settings_xml(const XmlDocument& document);

}  // namespace deckhort
