#pragma once

// The catalog's time stamp form: 2025-01-31T14:05:09Z, with ".123456" before the "Z" only
// when the microsecond part is not zero.

#include <chrono>
#include <string>

namespace deckhort {

std::string format_catalog_timestamp(std::chrono::system_clock::time_point time);

}  // namespace deckhort
