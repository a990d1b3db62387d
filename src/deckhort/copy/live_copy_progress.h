#pragma once

// The figures of a running copy, for a window that shows them while a large file is in flight.

#include <atomic>
#include <cstdint>

namespace deckhort {

// Figures of a running copy that the window samples on a timer, written with relaxed atomics by
// the walk and by the copy workers (bytes of a file in flight count as they are written).
struct LiveCopyProgress {
  std::atomic<std::int64_t> files_total{0};
  std::atomic<std::int64_t> files_done{0};
  std::atomic<std::int64_t> bytes_total{0};
  std::atomic<std::int64_t> bytes_done{0};
};

}  // namespace deckhort
