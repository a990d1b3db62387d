#pragma once

// Byte counts as the CLI and the logs print them.

#include <cstdint>
#include <string>

namespace deckhort {

// "512 B", "1.5 KB", ... "1024.0 TB"; one decimal, ties to even, '.' whatever the locale.
std::string format_bytes(std::int64_t count);

}  // namespace deckhort
