#pragma once

// The German words for the technical causes that reach a box in English from the libraries
// below (libcurl, the process launcher, the catalog's size check). The box shows the German
// text; the log keeps the original, which is what a supporter searches for.

#include <string>

namespace deckhort::app {

// The message with a known English cause (and what follows it) replaced by its German text;
// the message unchanged when it names no known cause.
std::string german_cause(const std::string& message);

}  // namespace deckhort::app
