#include "deckhort/base/size_text.h"

#include <array>
#include <charconv>

namespace deckhort {

std::string format_bytes(std::int64_t count) {
  static constexpr std::array<const char*, 5> units{"B", "KB", "MB", "GB", "TB"};
  auto n = static_cast<double>(count);
  for (std::size_t unit = 0; unit < units.size(); ++unit) {
    if (n < 1024.0 || unit + 1 == units.size()) {
      if (unit == 0) return std::to_string(count) + " B";
      // to_chars is locale-independent (the window runs under a German locale) and rounds an
      // exact tie to the even digit.
      std::array<char, 64> buffer{};
      const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), n, std::chars_format::fixed, 1);
      return std::string(buffer.data(), end.ptr) + " " + units[unit];
    }
    n /= 1024.0;
  }
  return {};
}

}  // namespace deckhort
