#pragma once

// Reading restic's snapshot objects (`snapshots --json`, `forget --json`) into the values the
// callers use.

#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "deckhort/offsite/offsite.h"

namespace deckhort::offsite {

inline constexpr std::string_view DECKHORT_TAG = "deckhort";

// One snapshot object; its backup name is the last part of its first path.
OffsiteSnapshot snapshot_from_json(const nlohmann::json& value);

// Deckhort's snapshots of an array of snapshot objects, newest first.
std::vector<OffsiteSnapshot> deckhort_snapshots(const nlohmann::json& array);

}  // namespace deckhort::offsite
