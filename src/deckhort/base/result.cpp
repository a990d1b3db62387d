/*
 * Implements the CopyStats bookkeeping and the two texts built from it. Reasons and their examples
 * live in two vectors of pairs that are searched from the start, so each reason keeps the place of
 * its first occurrence, and render_reasons writes them in that order.
 */
#include "deckhort/base/result.h"

#include <algorithm>

namespace deckhort {

void CopyStats::add_reason(std::string_view reason, std::string_view example, std::size_t max_examples) {
  // A reason seen before only has its count raised; a new one is appended at the end.
  auto counted = std::find_if(reasons.begin(), reasons.end(), [&](const auto& e) { return e.first == reason; });
  if (counted == reasons.end()) {
    reasons.emplace_back(std::string(reason), 1);
  } else {
    ++counted->second;
  }
  // An empty example counts the reason but opens no example list for it.
  if (example.empty()) return;
  auto listed = std::find_if(examples.begin(), examples.end(), [&](const auto& e) { return e.first == reason; });
  if (listed == examples.end()) {
    examples.emplace_back(std::string(reason), std::vector<std::string>{});
    listed = std::prev(examples.end());
  }
  // A reason that already holds max_examples keeps its first ones and later examples are dropped;
  // with max_examples 0 the list is created but stays empty.
  if (listed->second.size() < max_examples) listed->second.emplace_back(example);
}

std::int64_t CopyStats::reason_count(std::string_view reason) const {
  for (const auto& [code, count] : reasons) {
    if (code == reason) return count;
  }
  return 0;
}

// The pointer refers into `examples`; an add_reason that appends a new reason may reallocate the
// vector and leave it dangling.
const std::vector<std::string>* CopyStats::examples_for(std::string_view reason) const {
  for (const auto& [code, list] : examples) {
    if (code == reason) return &list;
  }
  return nullptr;
}

std::string render_reasons(const CopyStats& stats) {
  std::string out = "{";
  bool first = true;
  for (const auto& [code, count] : stats.reasons) {
    if (!first) out += ", ";
    first = false;
    out += "'" + code + "': " + std::to_string(count);
  }
  out += "}";
  return out;
}

std::string stopped_message(const CopyStats& stats) {
  return "Abgebrochen: " + std::to_string(stats.copied) + " von " + std::to_string(stats.total) +
         " Dateien kopiert.";
}

}  // namespace deckhort
